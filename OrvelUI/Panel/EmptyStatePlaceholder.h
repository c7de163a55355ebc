#pragma once

#include <QWidget>

#include <string>

class QLabel;

namespace orvel {

// A symbol, a title and a message centred in the space given; stands in until the shared empty
// state view joins the panel.
class EmptyStatePlaceholder final : public QWidget {
    Q_OBJECT
public:
    explicit EmptyStatePlaceholder(QWidget* parent = nullptr);

    void setContent(std::string symbol, const QString& title, const QString& message);
    QString title() const;
    QString message() const;
    const std::string& symbol() const { return symbol_; }

private:
    void applyColours();

    std::string symbol_;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
};

} // namespace orvel
