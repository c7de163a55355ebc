#pragma once

#include <QObject>
#include <QSizeF>

#include <optional>
#include <string>

namespace orvel {

// What the shelf's controller tells its view: open or closed, the size of the notch it hangs
// from, and the name of the application a paste goes to. Each setter signals only when the value
// differs. Main thread only.
class NotchShelfState final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    const QSizeF& notchSize() const { return notchSize_; }
    void setNotchSize(const QSizeF& size);
    const std::optional<std::string>& targetName() const { return targetName_; }
    void setTargetName(std::optional<std::string> name);

signals:
    void expandedChanged();
    void notchSizeChanged();
    void targetNameChanged();

private:
    bool expanded_ = false;
    QSizeF notchSize_{200, 32};
    std::optional<std::string> targetName_;
};

} // namespace orvel
