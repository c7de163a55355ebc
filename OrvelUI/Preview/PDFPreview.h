#pragma once

#include <QString>
#include <QWidget>

class QPdfDocument;
class QPdfView;

namespace orvel {

// A PDF file, its pages one below the other, scaled to the view's width. A file that is no
// readable PDF leaves the view empty.
class PDFPreview final : public QWidget {
    Q_OBJECT
public:
    explicit PDFPreview(QWidget* parent = nullptr);
    ~PDFPreview() override;

    // A new file replaces the document; the same file keeps the page the user is on.
    void setSource(const QString& path);
    const QString& source() const { return source_; }
    int pageCount() const;

    QPdfView* pdfView() const { return view_; }

private:
    QPdfDocument* document_;
    QPdfView* view_;
    QString source_;
};

} // namespace orvel
