#include "OrvelUI/Preview/PDFPreview.h"

#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>

namespace orvel {

PDFPreview::PDFPreview(QWidget* parent)
    : QWidget(parent), document_(new QPdfDocument(this)), view_(new QPdfView(this)) {
    view_->setDocument(document_);
    view_->setPageMode(QPdfView::PageMode::MultiPage);
    view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    view_->setFrameShape(QFrame::NoFrame);
    view_->viewport()->setAutoFillBackground(false);
    view_->setAccessibleName(QStringLiteral("PDF"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

PDFPreview::~PDFPreview() = default;

void PDFPreview::setSource(const QString& path) {
    if (path == source_ && document_->status() == QPdfDocument::Status::Ready) {
        return;
    }
    source_ = path;
    document_->close();
    if (document_->load(path) != QPdfDocument::Error::None) {
        document_->close();
    }
}

int PDFPreview::pageCount() const {
    return document_->status() == QPdfDocument::Status::Ready ? document_->pageCount() : 0;
}

} // namespace orvel
