#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QWidget>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Detection/ColorValue.h"
#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Model/ClipItem.h"
#include "OrvelUI/Panel/SyntaxHighlighter.h"
#endif
#include "OrvelUI/Preview/AttributedText.h"
#include "OrvelUI/Preview/ImageSource.h"
#include "OrvelUI/Preview/PreviewActions.h"
#include "OrvelUI/Shared/Tr.h"

#include <optional>
#include <string>
#include <vector>

namespace orvel {

class ClipLibrary;
struct ClipItem;
class FileActions;
class LockService;
class PreviewFrameFooter;
class PreviewFrameHeader;
class TextRecognizer;

// One previewed item: reads its content through the library (decrypted while a locked item is
// open), picks the view that shows it, and draws the frame around it: a header bar with
// navigation, the item's tile, title and facts, a mode picker and buttons, and a footer bar with
// key hints, Copy and Paste. It never writes anything; every command leaves through the owner's
// PreviewActions. One document per previewed item: selecting another item makes a new one.
class PreviewDocument final : public QWidget {
    Q_OBJECT
public:
    enum class LinkMode { page, card };
    enum class ImageMode { image, text };

    // What the document shows.
    struct Content {
        enum class Case { text, code, image, video, pdf, file, files, color, link, email, missing, loading, locked };
        Case kind = Case::loading;
        AttributedText text;                        // text
        bool rich = false;                          // text: built from copied HTML
        SyntaxHighlighter::Highlight highlight;     // code
        std::string language;                       // code: the label ("json", "JWT", "code")
        std::string raw;                            // code: the text counted and copied
        ImageSource image;                          // image
        std::optional<QString> recognizedText;      // image
        QString path;                               // video, pdf, file
        std::vector<QString> paths;                 // files
        std::optional<ColorValue> color;            // color
        QUrl url;                                   // link
        QString address;                            // email
        QString message;                            // missing
    };

    // What the choice of content reads from the library, the lock service and the disk.
    struct Facts {
        ClipHeader clip;
        bool locked = false;                      // a locked item that is not open now: nothing else is read
        std::vector<ClipItem> items;              // decrypted for an open locked item
        std::vector<QString> existingFiles;       // of the item's file paths, those where something is
        std::optional<QString> previewAssetFile;  // the preview asset's file, when its name is sound
        std::optional<QString> recognizedText;    // images only
        std::optional<std::string> unlockedTitle; // an open locked item's real title
        std::optional<std::string> previewText;   // read only when no item holds plain text
        Date now;
    };
    // The whole decision of what to show, from what was read; nothing is read here.
    static Content choose(const Facts& facts);

    struct Options {
        // The link-previews setting: only with it on does a web link open on its live page.
        bool linkPreviews = false;
        // Show in Folder and the file cards; nullptr uses the desktop's. Not owned.
        FileActions* fileActions = nullptr;
        // Text recognition of images; nullptr uses the application's. Not owned.
        const TextRecognizer* recognizer = nullptr;
        // Judges a token's expiry; nullptr is the system clock. Not owned.
        const Clock* clock = nullptr;
    };

    // Audio and video extensions, compared in lower case.
    static const QStringList& mediaExtensions();
    static QString lockedTitle() { return ui::Tr::tr("Locked item"); }

    // The library and the lock service must outlive the document; `locker` may be nullptr (no
    // locked item opens). The content is read on the next turn of the event loop.
    PreviewDocument(ClipHeader clip, ClipLibrary& library, LockService* locker, PreviewActions actions,
                    Options options, QWidget* parent = nullptr);
    // With the settings' defaults: link previews off, the desktop's file actions and recognizer.
    PreviewDocument(ClipHeader clip, ClipLibrary& library, LockService* locker, PreviewActions actions,
                    QWidget* parent = nullptr);
    ~PreviewDocument() override;

    // What there is to show now, read from the item, the library, the lock service and the
    // unlocked state. No side effects.
    Facts readFacts() const;
    Content load() const { return choose(readFacts()); }
    // The first image representation of the first decrypted item of an open locked item, held in
    // memory only; nothing when there is none.
    std::optional<QByteArray> lockedImageData() const;
    // The locked card's Unlock: asks the owner to unlock, then shows the content as soon as the
    // lock service's window opens, however long the password entry takes.
    void beginUnlock();

    QString title() const;
    QStringList facts() const;
    // Whether Open would act on this item: a file that is there, a link, an e-mail address, or
    // a source page reached over http or https.
    bool canOpen() const;
    QString openHelp() const;
    // The live page is offered for web links (http and https) only.
    bool offersPageMode() const;

    const ClipHeader& clip() const { return clip_; }
    const Content& content() const { return content_; }
    LinkMode linkMode() const { return linkMode_; }
    void setLinkMode(LinkMode mode);
    ImageMode imageMode() const { return imageMode_; }
    void setImageMode(ImageMode mode);
    bool unlocked() const { return unlocked_; }
    const std::optional<QString>& pageTitle() const { return pageTitle_; }
    bool pageLoading() const { return pageLoading_; }

    // The view in the content area.
    QWidget* contentView() const { return contentView_; }
    PreviewFrameHeader* header() const { return header_; }
    PreviewFrameFooter* footer() const { return footer_; }

signals:
    // A new content or mode is on screen.
    void contentShown();

private:
    bool windowOpen() const;
    // The item's file path is set and something is there.
    bool hasFile() const;
    void reload();
    void setUnlocked(bool unlocked);
    void showContent();
    QWidget* makeContentView();
    void refreshFrame();
    void revealFile();
    Date now() const;

    ClipHeader clip_;
    ClipLibrary& library_;
    LockService* locker_;
    PreviewActions actions_;
    Options options_;

    Content content_;
    LinkMode linkMode_ = LinkMode::card;
    ImageMode imageMode_ = ImageMode::image;
    std::optional<QString> pageTitle_;
    bool pageLoading_ = false;
    bool unlocked_ = false;
    bool awaitingUnlock_ = false;

    PreviewFrameHeader* header_;
    PreviewFrameFooter* footer_;
    QWidget* contentArea_;
    QWidget* contentView_ = nullptr;
};

} // namespace orvel
