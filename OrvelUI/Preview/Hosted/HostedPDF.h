#pragma once

#include <QString>

class QPdfView;
class QWidget;

namespace orvel {

// A PDF file, its pages one below the other, scaled to the view's width, as
// tavra-hosted-views.so builds it. A file that is no readable PDF leaves the view empty.
// Shared by the program and the module: plain values only.
class HostedPDF {
public:
    virtual ~HostedPDF() = default;

    // The view's widget, owned by the parent it was made with.
    virtual QWidget* widget() = 0;
    // A new file replaces the document; the same file keeps the page the user is on.
    virtual void setSource(const QString& path) = 0;
    // 0 unless a readable PDF is open.
    virtual int pageCount() const = 0;
    virtual QPdfView* pdfView() const = 0;
};

} // namespace orvel
