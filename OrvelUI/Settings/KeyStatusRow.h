#pragma once

#include "OrvelAI/Keys/AIKeyCheck.h"
#include "OrvelUI/Shared/Theme.h"

#include <QWidget>

#include <string_view>

namespace orvel {

class SymbolView;
class ThemedLabel;

// The outcome of a key test, save or removal: the outcome's symbol in its colour and the message,
// on a rounded tint of that colour, as one accessible element.
class KeyStatusRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr double radius = 8;
    static constexpr double tint = 0.1;

    struct Look {
        std::string_view symbol;
        ThemeColor colour;
    };
    static Look look(AIKeyCheck::Outcome outcome);

    explicit KeyStatusRow(QWidget* parent = nullptr);

    void setCheck(const AIKeyCheck& check);
    const AIKeyCheck& check() const { return check_; }
    QString message() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AIKeyCheck check_;
    SymbolView* symbol_;
    ThemedLabel* message_;
};

} // namespace orvel
