#pragma once

#include <QString>
#include <QWidget>

class QPdfView;

namespace orvel {

class HostedPDF;

// A PDF file, its pages one below the other, scaled to the view's width. A file that is no
// readable PDF leaves the view empty. The document lives in tavra-hosted-views.so; without the
// module the view stays empty.
class PDFPreview final : public QWidget {
    Q_OBJECT
public:
    explicit PDFPreview(QWidget* parent = nullptr);
    ~PDFPreview() override;

    // A new file replaces the document; the same file keeps the page the user is on.
    void setSource(const QString& path);
    const QString& source() const { return source_; }
    int pageCount() const;

    // nullptr without the module.
    QPdfView* pdfView() const;

private:
    HostedPDF* pdf_ = nullptr;
    QString source_;
};

} // namespace orvel
