// The AI pane as a user meets it under Xvfb and openbox: the panel's AI entry, while AI cannot
// run here, opens the settings on the AI pane; a pointer click on another provider there changes
// what the panel's AI action runs. The pointer is driven with xdotool.
#include "PanelTestSupport.h"
#include "X11Tools.h"

#include "OrvelAI/Keys/InMemoryAIKeyStore.h"
#include "OrvelAI/Vocabulary/AIEventChannel.h"
#include "OrvelUI/AI/AIController.h"
#include "OrvelUI/AI/AIPanel.h"
#include "OrvelUI/Settings/SettingsWindow.h"
#include "OrvelUI/Settings/SettingsWindowController.h"

#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace orvel {
namespace {

constexpr int deadlineMs = 5000;

// Answers every request at once with the name of the provider it was made for.
class NamingProvider final : public AIProvider {
public:
    explicit NamingProvider(AIProviderID id) : id_(id) {}
    AIProviderID id() const override { return id_; }
    AIAvailability availability() override { return AIAvailability::available(); }
    AIEventStream stream(const AIRequest&) override {
        auto channel = AIEventChannel::make();
        channel.sink.yield(AIStreamEvent::delta("answered by " + std::string(rawValue(id_))));
        channel.sink.yield(AIStreamEvent::done());
        channel.sink.finish();
        return std::move(channel.stream);
    }

private:
    AIProviderID id_;
};

// The panel as the AI controller meets it in the application.
struct PanelAdapter final : AIPanel {
    explicit PanelAdapter(PanelController& panel) : panel(panel) {}
    PanelViewModel& model() override { return panel.model(); }
    void presentAIResult(AIResultState result) override { panel.presentAIResult(std::move(result)); }
    std::optional<AITask>& aiTask() override { return task; }
    PanelController& panel;
    std::optional<AITask> task;
};

class AIPaneX11Test : public test::PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        stored("A paragraph that wants a summary.", 1000);
        loaded();
        ai = std::make_unique<AIController>(*defaults, std::make_shared<InMemoryAIKeyStore>());
        ai->setProviderMaker([this](const AIProviderFactory&, AIProviderID id, AIModelTier) {
            made.push_back(id);
            return std::make_shared<NamingProvider>(id);
        });
        adapter = std::make_shared<PanelAdapter>(*controller);
        ai->setPanel(adapter);
        controller->aiItems = [this](const ClipHeader& clip, const std::string& text) {
            return ai->paletteItems(clip, text);
        };
        SettingsContext context(*preferences);
        context.ai = ai.get();
        settings = std::make_unique<SettingsWindowController>(std::move(context));
        ai->openAISettings = [this] {
            controller->dismissImmediately();
            settings->show("ai");
        };
    }
    void TearDown() override {
        settings.reset();
        controller.reset();
        ai.reset();
        PanelTest::TearDown();
    }

    // The panel opened on the newest clip with its AI palette.
    const PaletteState& aiPalette() {
        controller->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller->isVisible(); }, deadlineMs));
        controller->openAI();
        EXPECT_TRUE(model->palette().has_value());
        return *model->palette();
    }
    void clickProvider(const QString& title) {
        QRadioButton* choice = nullptr;
        for (QRadioButton* found : settings->window()->findChildren<QRadioButton*>()) {
            if (found->text() == title) {
                choice = found;
            }
        }
        ASSERT_NE(choice, nullptr) << title.toStdString();
        const QPoint at = choice->mapToGlobal(QPoint(8, choice->height() / 2));
        test::xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                       QStringLiteral("click"), QStringLiteral("1")});
    }

    std::unique_ptr<AIController> ai;
    std::shared_ptr<PanelAdapter> adapter;
    std::unique_ptr<SettingsWindowController> settings;
    std::vector<AIProviderID> made;
};

TEST_F(AIPaneX11Test, TheProviderChosenInThePaneIsTheOneThePanelsAIActionRuns) {
    // On-device AI cannot run here: the entries say so, and choosing one opens the AI pane.
    const PaletteState& first = aiPalette();
    ASSERT_FALSE(first.items.empty());
    EXPECT_EQ(first.items.front().subtitle, std::string(AIController::setupSubtitle));
    first.items.front().run();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return settings->window() != nullptr && settings->window()->isActiveWindow(); }, deadlineMs));
    EXPECT_EQ(settings->window()->shownSection(), SettingsSection::ai);
    EXPECT_FALSE(controller->isVisible()) << "the panel is put away first";
    EXPECT_TRUE(made.empty()) << "nothing ran";

    struct Step {
        QString title;
        AIProviderID id;
        std::string subtitle;
    };
    const Step steps[] = {
        {QStringLiteral("OpenAI"), AIProviderID::openAI, "Sends this item to OpenAI"},
        {QStringLiteral("Ollama"), AIProviderID::ollama, "On this computer \u00B7 Ollama"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.title.toStdString());
        settings->show("ai");
        ASSERT_TRUE(QTest::qWaitFor([&] { return settings->window()->isActiveWindow(); }, deadlineMs));
        clickProvider(step.title);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ai->settings().provider == step.id; }, deadlineMs));
        EXPECT_EQ(AIController::storedSettings(*defaults).provider, step.id);

        const PaletteState& palette = aiPalette();
        ASSERT_FALSE(palette.items.empty());
        EXPECT_EQ(palette.items.front().subtitle, step.subtitle);
        palette.items.front().run();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return model->aiResult() && !model->aiResult()->isRunning; }, deadlineMs));
        EXPECT_EQ(model->aiResult()->providerName, std::string(title(step.id)));
        EXPECT_EQ(model->aiResult()->text, "answered by " + std::string(rawValue(step.id)));
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(made.back(), step.id);
        controller->dismissImmediately();
    }
}

} // namespace
} // namespace orvel
