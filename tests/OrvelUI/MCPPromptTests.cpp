// The question put to the user before an AI tool reads the history, as a real message box
// drawn offscreen.
#include "OrvelUI/App/MessageBoxMCPPrompt.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace orvel::test {
namespace {

using Answer = MCPPrompt::Answer;

// The real question: its texts and buttons, and each button's answer.
TEST(MCPPromptTest, MessageBoxAsksWithTheExactTexts) {
    const struct {
        QString button;
        Answer answer;
    } rows[] = {{"Allow Once", Answer::allowOnce}, {"Allow for 1 Hour", Answer::allowForHour}, {"Deny", Answer::deny}};
    for (const auto& row : rows) {
        MessageBoxMCPPrompt box;
        std::optional<Answer> answer;
        box.ask("Editor wants to read one item", [&](Answer given) { answer = given; });
        ASSERT_NE(box.box(), nullptr);
        EXPECT_EQ(box.box()->text(), "Editor wants to read one item");
        EXPECT_EQ(box.box()->informativeText(), MCPPrompt::informativeText);
        QStringList titles;
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* button : box.box()->buttons()) {
            titles << button->text();
            chosen = button->text() == row.button ? button : chosen;
        }
        titles.sort();
        EXPECT_EQ(titles, QStringList({"Allow Once", "Allow for 1 Hour", "Deny"}));
        EXPECT_EQ(box.box()->defaultButton()->text(), "Allow Once");
        ASSERT_NE(chosen, nullptr);
        chosen->click();
        EXPECT_EQ(answer, row.answer);
    }
    // Closed without a choice, or gone with its owner: Deny, once.
    std::vector<Answer> answers;
    {
        MessageBoxMCPPrompt box;
        box.ask("x", [&](Answer given) { answers.push_back(given); });
    }
    EXPECT_EQ(answers, std::vector<Answer>{Answer::deny});
}

} // namespace
} // namespace orvel::test
