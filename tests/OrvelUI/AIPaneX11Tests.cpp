// The AI pane as a user meets it under Xvfb and openbox: the panel's AI entry, while AI cannot
// run here, opens the settings on the AI pane; a pointer click on another provider there changes
// what the panel's AI action runs; a key typed, saved with Return, tested against a fake server
// on 127.0.0.1, replaced and removed with the pointer. Pointer and keys are driven with xdotool.
#include "../OrvelAI/FakeAIServer.h"
#include "PanelTestSupport.h"
#include "X11Tools.h"

#include "OrvelAI/Keys/InMemoryAIKeyStore.h"
#include "OrvelAI/Vocabulary/AIEventChannel.h"
#include "OrvelServices/AI/AIController.h"
#include "OrvelServices/AI/AIPanel.h"
#include "OrvelUI/Settings/SettingsWindow.h"
#include "OrvelUI/Settings/KeyStatusRow.h"
#include "OrvelUI/Settings/SettingsWindowController.h"
#include "OrvelUI/Shared/LinkButton.h"
#include "OrvelUI/Shared/SecondaryButton.h"

#include <QLabel>
#include <QLineEdit>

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
    // The shown widget of that type and text in the settings window, none when there is none.
    template <class Widget> Widget* shown(const QString& text) {
        for (Widget* found : settings->window()->findChildren<Widget*>()) {
            if (found->text() == text && found->isVisible()) {
                return found;
            }
        }
        return nullptr;
    }
    static void click(QWidget& widget, QPoint at) {
        // Rows that just appeared are placed by the pending layout pass first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !widget.visibleRegion().isEmpty(); }, deadlineMs));
        const QPoint global = widget.mapToGlobal(at);
        test::xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                       QStringLiteral("click"), QStringLiteral("1")});
    }
    static void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        click(*widget, widget->rect().center());
    }
    void clickProvider(const QString& title) {
        QRadioButton* choice = shown<QRadioButton>(title);
        ASSERT_NE(choice, nullptr) << title.toStdString();
        click(*choice, QPoint(8, choice->height() / 2));
    }
    QLineEdit* keyField() {
        for (QLineEdit* field : settings->window()->findChildren<QLineEdit*>()) {
            if (field->echoMode() == QLineEdit::Password && field->isVisible()) {
                return field;
            }
        }
        return nullptr;
    }
    KeyStatusRow* statusRow() {
        for (KeyStatusRow* row : settings->window()->findChildren<KeyStatusRow*>()) {
            if (row->isVisible()) {
                return row;
            }
        }
        return nullptr;
    }

    std::unique_ptr<AIController> ai;
    std::shared_ptr<PanelAdapter> adapter;
    std::unique_ptr<SettingsWindowController> settings;
    std::vector<AIProviderID> made;
};

TEST_F(AIPaneX11Test, TheProviderChosenInThePaneIsTheOneThePanelsAIActionRuns) {
    // A fresh install runs on Ollama here; only code can still choose on-device AI, which cannot
    // run here: the entries say so, and choosing one opens the AI pane.
    EXPECT_EQ(ai->settings().provider, AIProviderID::ollama);
    AIProviderSettings elsewhere = ai->settings();
    elsewhere.provider = AIProviderID::onDevice;
    ai->setSettings(elsewhere);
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

    // The keyboard moves between the choices too: Up from Ollama chooses OpenRouter.
    settings->show("ai");
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->window()->isActiveWindow(); }, deadlineMs));
    QRadioButton* ollama = shown<QRadioButton>(QStringLiteral("Ollama"));
    ASSERT_NE(ollama, nullptr);
    ollama->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ollama->hasFocus(); }, deadlineMs));
    test::xdotool({QStringLiteral("key"), QStringLiteral("Up")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return ai->settings().provider == AIProviderID::openRouter; }, deadlineMs));
    EXPECT_TRUE(shown<QRadioButton>(QStringLiteral("OpenRouter"))->isChecked());
}

TEST_F(AIPaneX11Test, AKeyIsTypedSavedTestedReplacedAndRemovedWithKeysAndPointer) {
    test::FakeAIServer server;
    server.script("/v1/models", test::FakeAIServer::json(200, R"({"data":[{"id":"gpt-test"}]})"));
    AIProviderSettings chosen = ai->settings();
    chosen.provider = AIProviderID::openAI;
    chosen.baseURLs[AIProviderID::openAI] = *Url::parse(server.baseURL());
    chosen.models[AIProviderID::openAI] = "gpt-test";
    chosen.smartModels[AIProviderID::openAI] = "";
    ai->setSettings(chosen);
    settings->show("ai");
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->window()->isActiveWindow(); }, deadlineMs));

    ASSERT_TRUE(QTest::qWaitFor([&] { return keyField() != nullptr; }, deadlineMs));
    click(keyField());
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyField()->hasFocus(); }, deadlineMs));
    test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                   QStringLiteral("sk-typed-0123456789abcdWXYZ")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyField()->text().endsWith(QStringLiteral("WXYZ")); }, deadlineMs));
    test::xdotool({QStringLiteral("key"), QStringLiteral("Return")});

    // Saved, then tested against the server with the key as typed; 27 characters show their first 6.
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusRow() != nullptr; }, 10'000));
    EXPECT_EQ(statusRow()->message(), QStringLiteral("The key works, and gpt-test is available."));
    EXPECT_EQ(keyField(), nullptr);
    ASSERT_NE(shown<QLabel>(QStringLiteral("sk-typ\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022WXYZ")), nullptr);
    ASSERT_EQ(server.recorded().size(), 1u);
    EXPECT_EQ(server.recorded()[0].headers.find("Authorization")->second, "Bearer sk-typed-0123456789abcdWXYZ");

    // The saved key's Test asks again.
    click(shown<SecondaryButton>(QStringLiteral("Test")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.recorded().size() == 2 && statusRow() != nullptr; }, 10'000));

    // Replace opens the entry row with the keyboard in it; Cancel goes back.
    click(shown<SecondaryButton>(QStringLiteral("Replace")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyField() != nullptr && keyField()->hasFocus(); }, deadlineMs));
    click(shown<LinkButton>(QStringLiteral("Cancel")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyField() == nullptr; }, deadlineMs));

    click(shown<SecondaryButton>(QStringLiteral("Remove")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyField() != nullptr && statusRow() != nullptr; }, deadlineMs));
    EXPECT_EQ(statusRow()->message(), QStringLiteral("Removed from your keyring."));
    EXPECT_FALSE(ai->keys()->apiKey(AIProviderID::openAI));
}

} // namespace
} // namespace orvel
