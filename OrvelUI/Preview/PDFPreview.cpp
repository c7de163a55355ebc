/*
 * Forwards calls to a hosted PDF view made in the constructor, and answers with zero or null when
 * there is no hosted module.
 */
#include "OrvelUI/Preview/PDFPreview.h"

#include "OrvelUI/Preview/HostedViewsModule.h"
#include "OrvelUI/Preview/Hosted/HostedViews.h"

#include <QVBoxLayout>

namespace orvel {

PDFPreview::PDFPreview(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (const HostedViews* views = HostedViewsModule::views()) {
        pdf_ = views->makePDF(this);
        layout->addWidget(pdf_->widget());
    }
}

PDFPreview::~PDFPreview() = default;

void PDFPreview::setSource(const QString& path) {
    // The path is kept without a module too, so source() answers the same either way.
    source_ = path;
    if (pdf_ != nullptr) {
        pdf_->setSource(path);
    }
}

int PDFPreview::pageCount() const { return pdf_ != nullptr ? pdf_->pageCount() : 0; }

QPdfView* PDFPreview::pdfView() const { return pdf_ != nullptr ? pdf_->pdfView() : nullptr; }

} // namespace orvel
