/*
 * Shows a PDF by pairing a document object with a view that draws it. Both are children of the
 * widget, so they are deleted with it. The document's status decides what counts as open: it
 * guards against reloading and gates the page count.
 */
#include "OrvelUI/Preview/Hosted/ModuleViews.h"

#include "OrvelUI/Shared/Tr.h"

#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>

namespace orvel::hosted {
namespace {

using ui::Tr;

class PDFView final : public QWidget, public HostedPDF {
public:
    explicit PDFView(QWidget* parent) : QWidget(parent), document_(new QPdfDocument(this)), view_(new QPdfView(this)) {
        view_->setDocument(document_);
        view_->setPageMode(QPdfView::PageMode::MultiPage);
        view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
        view_->setFrameShape(QFrame::NoFrame);
        view_->viewport()->setAutoFillBackground(false);
        view_->setAccessibleName(Tr::tr("PDF"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view_);
    }

    QWidget* widget() override { return this; }

    void setSource(const QString& path) override {
        // The status check matters as much as the path: a file that failed to load is tried again
        // when it is set once more.
        if (path == source_ && document_->status() == QPdfDocument::Status::Ready) {
            return;
        }
        source_ = path;
        document_->close();
        if (document_->load(path) != QPdfDocument::Error::None) {
            // Drops the failed load's state, so the view is empty and pageCount() gives 0.
            document_->close();
        }
    }

    int pageCount() const override {
        return document_->status() == QPdfDocument::Status::Ready ? document_->pageCount() : 0;
    }

    QPdfView* pdfView() const override { return view_; }

private:
    QPdfDocument* document_;
    QPdfView* view_;
    QString source_;
};

} // namespace

HostedPDF* makePDF(QWidget* parent) { return new PDFView(parent); }

} // namespace orvel::hosted
