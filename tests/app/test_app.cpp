// The settings file and the real main window on Qt's offscreen platform: language
// switching, the form's actions, real conversions through the worker thread, and the
// Help menu. Only the user's answers to boxes and dialogs are scripted.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "app/app.h"
#include "app/settings.h"
#include "core/paths.h"
#include "i18n/i18n.h"
#include "support/test_support.h"

namespace {

using namespace tolvane;
using tolvane::test::read_file;
using tolvane::test::TempDir;
using tolvane::test::write_file;

const std::string kSpanishFile("{\r\n  \"language\": \"es\"\r\n}", 24);
const std::string kEnglishFile("{\r\n  \"language\": \"en\"\r\n}", 24);

QString q(const std::string& s) { return QString::fromStdString(s); }

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

// Runs the event loop until `done` holds; the deadline only keeps a broken build
// from hanging the suite.
bool wait_until(const std::function<bool()>& done) {
    QDeadlineTimer guard(120000);
    while (!done()) {
        if (guard.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The user at the screen: answers are set by each test, every box is recorded.
struct Box {
    std::string kind;
    QString title;
    QString text;
};

class ScriptedDialogs : public Dialogs {
public:
    std::vector<Box> boxes;
    std::vector<QUrl> opened;
    bool answer_yes = false;
    std::optional<QString> file_answer, folder_answer, save_answer;
    std::vector<QString> folder_titles;
    struct SaveAsk {
        QString title, initial;
        FileFilters filters;
        QString suffix;
    };
    std::vector<SaveAsk> save_asks;
    FileFilters open_filters;

    void information(QWidget*, const QString& t, const QString& x) override { add("info", t, x); }
    void warning(QWidget*, const QString& t, const QString& x) override { add("warning", t, x); }
    void error(QWidget*, const QString& t, const QString& x) override { add("error", t, x); }
    bool ask_yes_no(QWidget*, const QString& t, const QString& x) override {
        add("question", t, x);
        return answer_yes;
    }
    std::optional<QString> open_file(QWidget*, const QString&, const FileFilters& f) override {
        open_filters = f;
        return file_answer;
    }
    std::optional<QString> choose_folder(QWidget*, const QString& title) override {
        folder_titles.push_back(title);
        return folder_answer;
    }
    std::optional<QString> save_file(QWidget*, const QString& title, const QString& initial,
                                     const FileFilters& filters, const QString& suffix) override {
        save_asks.push_back({title, initial, filters, suffix});
        return save_answer;
    }
    void open_url(const QUrl& url) override { opened.push_back(url); }

    std::vector<Box> of_kind(const std::string& kind) const {
        std::vector<Box> out;
        for (const auto& b : boxes)
            if (b.kind == kind) out.push_back(b);
        return out;
    }

private:
    void add(const char* kind, const QString& t, const QString& x) { boxes.push_back({kind, t, x}); }
};

// ---------------------------------------------------------------- settings file

class Settings : public ::testing::Test {
protected:
    TempDir base;
    ScopedEnv local{"LOCALAPPDATA", tolvane::path_to_utf8(base.path())};
    fs::path file() const { return base / "tolvane" / "settings.json"; }
};

TEST_F(Settings, PathIsUnderLocalAppDataAndCreatesTheFolder) {
    EXPECT_EQ(_settings_path(), file());
    EXPECT_TRUE(fs::is_directory(base / "tolvane"));
}

TEST_F(Settings, UnsetOrEmptyLocalAppDataMeansTheHomeFolder) {
    TempDir home;
    ScopedEnv home_env("HOME", tolvane::path_to_utf8(home.path()));
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedEnv unset("LOCALAPPDATA", value);
        EXPECT_EQ(_settings_path(), home / "tolvane" / "settings.json");
    }
}

TEST_F(Settings, LoadingWithoutAFileGivesEnglishAndCreatesNoFile) {
    EXPECT_EQ(load_language(), "en");
    EXPECT_TRUE(fs::is_directory(base / "tolvane"));
    EXPECT_FALSE(fs::exists(file()));
}

struct LoadCase {
    const char* name;
    std::string bytes;
    const char* expected;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class SettingsLoad : public Settings, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsLoad, ReadsOnlyAUsableLanguage) {
    write_file(file(), GetParam().bytes);
    EXPECT_EQ(load_language(), GetParam().expected);
    EXPECT_EQ(read_file(file()), GetParam().bytes);  // a damaged file is left alone
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLoad,
    ::testing::Values(
        LoadCase{"Written", kSpanishFile, "es"},
        LoadCase{"OneLine", R"({"language":"es"})", "es"},
        LoadCase{"Spaced", "\n  {\t\"language\" :\n \"es\" }  \n", "es"},
        LoadCase{"Region", R"({"language": "ES-mx"})", "es"},
        LoadCase{"OwnName", "{\"language\": \"Espa\xc3\xb1ol\"}", "es"},
        LoadCase{"Other", R"({"language": "fr"})", "en"},
        LoadCase{"Number", R"({"language": 5})", "en"},
        LoadCase{"True", R"({"language": true})", "en"},
        LoadCase{"Null", R"({"language": null})", "en"},
        LoadCase{"Array", R"({"language": ["es"]})", "en"},
        LoadCase{"EmptyObject", "{}", "en"},
        LoadCase{"Empty", "", "en"},
        LoadCase{"TopArray", R"(["es"])", "en"},
        LoadCase{"TopString", R"("es")", "en"},
        LoadCase{"NotJson", "language=es", "en"},
        LoadCase{"Trailing", R"({"language": "es"} x)", "en"},
        LoadCase{"Bom", "\xef\xbb\xbf{\"language\": \"es\"}", "en"},
        LoadCase{"BadUtf8", "{\"language\": \"es\xff\"}", "en"},
        LoadCase{"ExtraMembers", R"({"theme": "dark", "language": "es", "n": [1]})", "es"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Settings, AFolderInPlaceOfTheFileGivesEnglish) {
    fs::create_directories(file());
    EXPECT_EQ(load_language(), "en");
}

TEST_F(Settings, SavingWritesTheExactBytesAndOnlyOneMember) {
    write_file(file(), R"({"theme": "dark", "language": "en"})");
    save_language("es");
    EXPECT_EQ(read_file(file()), kSpanishFile);
    EXPECT_EQ(load_language(), "es");
    save_language("fr");
    EXPECT_EQ(read_file(file()), kEnglishFile);
    save_language("  ES-ar ");
    EXPECT_EQ(read_file(file()), kSpanishFile);
}

TEST_F(Settings, AFileNamedLikeTheFolderBreaksSavingButNotLoading) {
    write_file(base / "tolvane", "not a folder");
    EXPECT_EQ(load_language(), "en");
    EXPECT_THROW(save_language("es"), std::exception);
    EXPECT_EQ(read_file(base / "tolvane"), "not a folder");
}

// ---------------------------------------------------------------- main window

class Window : public Settings {
protected:
    ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<DocMarkdownApp> app;
    std::vector<QString> statuses;

    void open_window() {
        auto scripted = std::make_unique<ScriptedDialogs>();
        dialogs = scripted.get();
        app = std::make_unique<DocMarkdownApp>(std::move(scripted));
        QObject::connect(app.get(), &DocMarkdownApp::status_changed,
                         [this](const QString& s) { statuses.push_back(s); });
        app->show();
    }
    void SetUp() override { open_window(); }
    void TearDown() override {
        // A conversion still running would post into a closed window; let it land.
        if (app) {
            ASSERT_TRUE(wait_until([&] { return !app->busy(); }));
        }
    }

    void pick_language(int index) {
        app->lang_var->setCurrentIndex(index);
        emit app->lang_var->activated(index);
    }
    QString widget_text(const char* key) const {
        QWidget* w = app->_widgets.at(key);
        if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
        return qobject_cast<QAbstractButton*>(w)->text();
    }
    QStringList menu_texts() const {
        QStringList out;
        for (QAction* a : app->help_menu->actions()) out << (a->isSeparator() ? "-" : a->text());
        return out;
    }
    void convert_and_wait() {
        app->_start_convert();
        ASSERT_TRUE(wait_until([&] { return !app->busy(); }));
    }
};

TEST_F(Window, FirstStartIsEnglishWithTheIdleTextAndAWelcome) {
    EXPECT_EQ(app->language(), "en");
    EXPECT_EQ(app->lang_var->currentText(), "English");
    EXPECT_EQ(app->status_text(), "Select a file, folder, ZIP, or URL.");
    EXPECT_EQ(app->windowTitle(), QString::fromUtf8("tolvane \u2014 Brenvik Technology"));
    EXPECT_EQ(app->_widgets.size(), 13u);
    EXPECT_EQ(app->size(), QSize(740, 640));
    EXPECT_EQ(app->minimumSize(), QSize(640, 600));
    EXPECT_TRUE(fs::is_directory(base / "tolvane"));
    EXPECT_FALSE(fs::exists(file()));
    ASSERT_TRUE(wait_until([&] { return !dialogs->boxes.empty(); }));
    EXPECT_EQ(dialogs->boxes[0].kind, "info");
    EXPECT_EQ(dialogs->boxes[0].title, app->windowTitle());
    EXPECT_EQ(dialogs->boxes[0].text, q(i18n::welcome_text("en")));
}

TEST_F(Window, PickingSpanishRelabelsEverythingAndSavesIt) {
    const QString title = app->windowTitle();
    pick_language(1);
    const std::pair<const char*, const char*> texts[] = {
        {"lang_label", "language"}, {"how", "how_it_works"},  {"source_label", "source"},
        {"output_label", "output"}, {"file_btn", "file"},     {"folder_btn", "folder"},
        {"browse_btn", "browse"},   {"url_hint", "url_hint"}, {"ocr_check", "force_ocr"},
        {"clear_btn", "clear"},     {"donate_btn", "donate"}};
    for (const auto& [widget, key] : texts) EXPECT_EQ(widget_text(widget), q(i18n::t("es", key)));
    EXPECT_EQ(widget_text("made_by"), QString::fromUtf8("Hecho por Brenvik Technology \u00b7 Dastrel"));
    EXPECT_EQ(app->convert_btn->text(), "Convertir");
    EXPECT_EQ(app->status_text(), "Selecciona un archivo, carpeta, ZIP o URL.");
    ASSERT_EQ(app->menubar->actions().size(), 1);
    EXPECT_EQ(app->menubar->actions()[0]->text(), "Ayuda");
    EXPECT_EQ(menu_texts(), QStringList({QString::fromUtf8("Donar con PayPal\u2026"), "-",
                                         QString::fromUtf8("C\u00f3mo funciona\u2026"),
                                         QString::fromUtf8("Cr\u00e9ditos open source\u2026"),
                                         QString::fromUtf8("Acerca de\u2026")}));
    EXPECT_EQ(app->windowTitle(), title);
    EXPECT_EQ(read_file(file()), kSpanishFile);

    fs::remove(file());
    pick_language(1);  // the current language again: nothing is written
    EXPECT_FALSE(fs::exists(file()));

    pick_language(0);
    EXPECT_EQ(app->status_text(), "Select a file, folder, ZIP, or URL.");
    EXPECT_EQ(menu_texts().size(), 5);
    EXPECT_EQ(read_file(file()), kEnglishFile);
}

TEST_F(Window, ASavedSpanishStartsInSpanish) {
    save_language("es");
    open_window();
    EXPECT_EQ(app->language(), "es");
    EXPECT_EQ(app->lang_var->currentText(), QString::fromUtf8("Espa\u00f1ol"));
    EXPECT_EQ(app->convert_btn->text(), "Convertir");
    ASSERT_TRUE(wait_until([&] { return !dialogs->boxes.empty(); }));
    EXPECT_TRUE(dialogs->boxes[0].text.startsWith("Bienvenido a tolvane\n"));
}

TEST_F(Window, ASwitchKeepsAStatusThatIsNotTheIdleText) {
    TempDir src;
    dialogs->file_answer = q(path_to_utf8(write_file(src / "a.txt", "x")));
    app->_pick_file();
    pick_language(1);
    EXPECT_EQ(app->status_text(), "Source ready. Click Convert.");
}

TEST_F(Window, AFailedSaveKeepsTheNewLanguageAndWarns) {
    fs::remove_all(base / "tolvane");
    write_file(base / "tolvane", "blocks the folder");
    pick_language(1);
    EXPECT_EQ(app->language(), "es");
    EXPECT_EQ(app->convert_btn->text(), "Convertir");
    const auto warnings = dialogs->of_kind("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].title, "Error");
    EXPECT_FALSE(warnings[0].text.isEmpty());
}

struct CenterCase {
    int sw, sh, w, h, x, y;
};

TEST(Centering, RoundsDownEvenBelowZero) {
    const CenterCase cases[] = {{1920, 1080, 740, 640, 590, 220}, {1365, 768, 740, 640, 312, 64},
                                {800, 600, 801, 640, -1, -20},    {800, 600, 803, 603, -2, -2},
                                {741, 641, 740, 640, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(DocMarkdownApp::_center_position(c.sw, c.sh, c.w, c.h), QPoint(c.x, c.y))
            << c.sw << "x" << c.sh << " " << c.w << "x" << c.h;
}

TEST_F(Window, IsCentredOnItsScreen) {
    const QRect screen = app->screen()->geometry();
    EXPECT_EQ(app->pos(), DocMarkdownApp::_center_position(screen.width(), screen.height(),
                                                           app->width(), app->height()));
}

TEST(LanguageLabels, ConvertBothWays) {
    EXPECT_EQ(DocMarkdownApp::_lang_label("es-MX"), QString::fromUtf8("Espa\u00f1ol"));
    EXPECT_EQ(DocMarkdownApp::_lang_label("fr"), "English");
    EXPECT_EQ(DocMarkdownApp::_lang_code_from_label(QString::fromUtf8("Espa\u00f1ol")), "es");
    EXPECT_EQ(DocMarkdownApp::_lang_code_from_label("espa\u00f1ol"), "en");
    EXPECT_EQ(DocMarkdownApp::_lang_code_from_label("Espanol"), "en");
}

// ---------------------------------------------------------------- form actions

struct PickCase {
    const char* name;
    const char* expected_output;
};

TEST_F(Window, PickingAFileProposesItsOutput) {
    TempDir src;
    const PickCase cases[] = {{"Report.PDF", "Report.md"},
                              {"pack.ZIP", "pack_markdown"},
                              {"noext", "noext.md"},
                              {"a.tar.gz", "a.tar.md"}};
    for (const auto& c : cases) {
        dialogs->file_answer = q(path_to_utf8(src / c.name));
        app->_pick_file();
        EXPECT_EQ(app->source_var->text(), *dialogs->file_answer);
        EXPECT_EQ(app->out_var->text(), q(display_path(src / c.expected_output))) << c.name;
        EXPECT_EQ(app->status_text(), "Source ready. Click Convert.");
    }
    ASSERT_EQ(dialogs->open_filters.size(), 8u);
    EXPECT_EQ(dialogs->open_filters[0].first, "Supported documents");

    dialogs->file_answer.reset();  // cancelled: nothing changes
    app->_pick_file();
    EXPECT_EQ(app->out_var->text(), q(display_path(src / "a.tar.md")));
}

TEST_F(Window, PickingAFolderProposesItsMarkdownSubfolder) {
    TempDir src;
    dialogs->folder_answer = q(path_to_utf8(src.path()));
    app->_pick_folder();
    EXPECT_EQ(app->source_var->text(), *dialogs->folder_answer);
    EXPECT_EQ(app->out_var->text(), q(display_path(src / "_markdown")));
    EXPECT_EQ(app->status_text(), "Folder ready. Click Convert.");
    EXPECT_EQ(dialogs->folder_titles.back(), "Select folder");
}

TEST_F(Window, BrowseAsksForAFolderOnlyForFolderAndZipSources) {
    TempDir src;
    for (const std::string& source : {path_to_utf8(src.path()), std::string(" /x/pack.Zip ")}) {
        app->source_var->setText(q(source));
        dialogs->folder_answer = q(path_to_utf8(src / "out"));
        app->_pick_out();
        EXPECT_EQ(dialogs->folder_titles.back(), "Output folder");
        EXPECT_EQ(app->out_var->text(), q(display_path(src / "out")));
    }
    EXPECT_TRUE(dialogs->save_asks.empty());

    for (const char* source : {"", "   ", "/x/report.pdf"}) {
        app->source_var->setText(source);
        app->out_var->clear();
        dialogs->save_answer.reset();
        app->_pick_out();
        ASSERT_FALSE(dialogs->save_asks.empty());
        const auto& ask = dialogs->save_asks.back();
        EXPECT_EQ(ask.title, "Save Markdown");
        EXPECT_EQ(ask.initial, "output.md");
        EXPECT_EQ(ask.suffix, "md");
        EXPECT_EQ(ask.filters, FileFilters({{"Markdown", "*.md"}, {"All", "*.*"}}));
        EXPECT_TRUE(app->out_var->text().isEmpty());
    }
    app->out_var->setText(" /some/where/notes.md ");
    dialogs->save_answer = q(path_to_utf8(src / "chosen.md"));
    app->_pick_out();
    EXPECT_EQ(dialogs->save_asks.back().initial, "notes.md");
    EXPECT_EQ(app->out_var->text(), q(display_path(src / "chosen.md")));
}

TEST_F(Window, ClearEmptiesTheFormButKeepsTheLanguage) {
    pick_language(1);
    app->source_var->setText("a");
    app->out_var->setText("b");
    app->force_ocr_var->setChecked(true);
    app->_clear();
    EXPECT_TRUE(app->source_var->text().isEmpty());
    EXPECT_TRUE(app->out_var->text().isEmpty());
    EXPECT_FALSE(app->force_ocr_var->isChecked());
    EXPECT_EQ(app->status_text(), "Selecciona un archivo, carpeta, ZIP o URL.");
    EXPECT_EQ(app->language(), "es");
}

TEST_F(Window, ABlankSourceOnlyWarns) {
    app->source_var->setText(" \t ");
    app->_start_convert();
    EXPECT_FALSE(app->busy());
    EXPECT_TRUE(app->convert_btn->isEnabled());
    const auto warnings = dialogs->of_kind("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].title, "Source missing");
    EXPECT_EQ(warnings[0].text, "Select a file/folder or paste a URL.");
}

// ---------------------------------------------------------------- conversions

TEST_F(Window, ATextFileConvertsAndEndsInTheDoneQuestion) {
    TempDir src;
    const fs::path txt = write_file(src / "notes.txt", "Hello\nworld\n");
    // The same conversion straight through the core gives the expected progress.
    tolvane::test::Progress expected;
    convert_to_markdown(path_to_utf8(txt), path_to_utf8(src / "direct.md"), "auto",
                        expected.callback());

    dialogs->answer_yes = true;
    app->source_var->setText(q(path_to_utf8(txt)));
    app->out_var->setText("   ");  // blank output: the core picks notes.md
    convert_and_wait();

    const fs::path md = src / "notes.md";
    ASSERT_TRUE(fs::exists(md));
    EXPECT_NE(read_file(md).find("Hello"), std::string::npos);
    const QString done = q("Done: " + display_path(md));
    EXPECT_EQ(app->status_text(), done);
    EXPECT_EQ(app->out_var->text(), q(display_path(md)));
    EXPECT_TRUE(app->convert_btn->isEnabled());
    EXPECT_EQ(app->progress->maximum(), 1);

    std::vector<QString> want{"Converting\u2026"};
    for (const auto& m : expected.messages) want.push_back(q(m));
    want.push_back(done);
    EXPECT_EQ(statuses, want);

    const auto questions = dialogs->of_kind("question");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, "Conversion complete");
    EXPECT_EQ(questions[0].text, q("Saved:\n" + display_path(md) + "\n\nOpen the folder?"));
    ASSERT_EQ(dialogs->opened.size(), 1u);
    EXPECT_EQ(dialogs->opened[0], QUrl::fromLocalFile(q(path_to_utf8(src.path()))));
}

TEST_F(Window, WhileBusyConvertAndClearAreIgnoredAndTheStatusIsLeftAlone) {
    TempDir src;
    const fs::path txt = write_file(src / "busy.txt", "text");
    app->source_var->setText(q(path_to_utf8(txt)));
    app->force_ocr_var->setChecked(true);
    app->_start_convert();
    // Nothing the worker posts runs before the event loop does.
    EXPECT_TRUE(app->busy());
    EXPECT_FALSE(app->convert_btn->isEnabled());
    EXPECT_EQ(app->progress->maximum(), 0);
    EXPECT_EQ(app->status_text(), "Converting\u2026");
    app->_start_convert();
    app->_clear();
    EXPECT_EQ(app->source_var->text(), q(path_to_utf8(txt)));
    EXPECT_TRUE(app->force_ocr_var->isChecked());
    pick_language(1);
    EXPECT_EQ(app->status_text(), "Converting\u2026");
    EXPECT_EQ(app->convert_btn->text(), "Convertir");

    ASSERT_TRUE(wait_until([&] { return !app->busy(); }));
    QCoreApplication::processEvents();  // a second worker, had one started, would post now
    const auto questions = dialogs->of_kind("question");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, QString::fromUtf8("Conversi\u00f3n completada"));
    EXPECT_TRUE(dialogs->opened.empty());  // answered No
    EXPECT_EQ(app->status_text(), q("Listo: " + display_path(src / "busy.md")));
}

TEST_F(Window, AFailureShowsTheCoresOwnMessage) {
    TempDir src;
    const fs::path bad = write_file(src / "blob.qqq", std::string("\x00\x01\x02\xff\xfe", 5));
    std::string core_message;
    try {
        convert_to_markdown(path_to_utf8(bad));
    } catch (const std::exception& e) {
        core_message = e.what();
    }
    ASSERT_FALSE(core_message.empty());

    app->source_var->setText(q(path_to_utf8(bad)));
    convert_and_wait();
    EXPECT_EQ(app->status_text(), "Conversion error.");
    EXPECT_TRUE(app->convert_btn->isEnabled());
    EXPECT_EQ(app->progress->maximum(), 1);
    const auto errors = dialogs->of_kind("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, "Error");
    EXPECT_EQ(errors[0].text, q(core_message));
    EXPECT_EQ(app->source_var->text(), q(path_to_utf8(bad)));
}

TEST_F(Window, AFolderBatchReportsTheCountAndTheFirstOutputFolder) {
    TempDir src;
    write_file(src / "in" / "a" / "one.txt", "1");
    write_file(src / "in" / "a" / "two.txt", "2");
    write_file(src / "in" / "b" / "three.txt", "3");
    app->source_var->setText(q(path_to_utf8(src / "in")));
    app->out_var->setText(q(path_to_utf8(src / "out")));
    convert_and_wait();
    ASSERT_TRUE(dialogs->of_kind("error").empty()) << dialogs->of_kind("error")[0].text.toStdString();
    const std::string folder = display_path(src / "out" / "a");
    EXPECT_EQ(app->status_text(), q("Done: 3 file(s) in " + folder));
    EXPECT_EQ(app->out_var->text(), q(folder));
    const auto questions = dialogs->of_kind("question");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text,
              q("Created 3 Markdown files in:\n" + folder + "\n\nOpen the folder?"));
}

// ---------------------------------------------------------------- Help menu

TEST_F(Window, HelpBoxesAndTheDonationLink) {
    pick_language(1);
    const auto actions = app->help_menu->actions();
    actions[2]->trigger();
    actions[4]->trigger();
    const auto infos = dialogs->of_kind("info");
    ASSERT_GE(infos.size(), 2u);
    const Box& how = infos[infos.size() - 2];
    EXPECT_EQ(how.title, QString::fromUtf8("C\u00f3mo funciona"));
    EXPECT_EQ(how.text, q(i18n::t("es", "how_it_works")));
    EXPECT_EQ(infos.back().title, "Acerca de");
    EXPECT_EQ(infos.back().text, q(i18n::about_text("es")));

    actions[0]->trigger();
    qobject_cast<QPushButton*>(app->_widgets.at("donate_btn"))->click();
    ASSERT_EQ(dialogs->opened.size(), 2u);
    EXPECT_EQ(dialogs->opened[0], QUrl("https://www.paypal.com/donate"));
    EXPECT_EQ(dialogs->opened[1], dialogs->opened[0]);
}

TEST_F(Window, TheCreditsWindowIsReadOnlyAndCloses) {
    app->help_menu->actions()[3]->trigger();
    auto* credits = app->findChild<QDialog*>("credits_window");
    ASSERT_NE(credits, nullptr);
    EXPECT_TRUE(credits->isVisible());
    EXPECT_EQ(credits->windowTitle(), "Open-source credits");
    EXPECT_EQ(credits->size(), QSize(560, 480));
    EXPECT_EQ(credits->minimumSize(), QSize(520, 420));
    EXPECT_EQ(credits->windowModality(), Qt::ApplicationModal);
    auto* box = credits->findChild<QPlainTextEdit*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_EQ(box->toPlainText(), q(i18n::credits_text("en")));
    EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    auto* close = credits->findChild<QPushButton*>();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), "Close");
    close->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(app->findChild<QDialog*>("credits_window"), nullptr);
}

// ---------------------------------------------------------------- real boxes

TEST(RealDialogs, QuestionsShowTextVerbatimAndReportTheAnswer) {
    for (const auto button : {QMessageBox::Yes, QMessageBox::No}) {
        QString shown;
        Qt::TextFormat format = Qt::AutoText;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            shown = box->text();
            format = box->textFormat();
            box->button(button)->click();
        });
        QtDialogs dialogs;
        const bool yes = dialogs.ask_yes_no(nullptr, "t", "<b>a.md</b>\n\nOpen?");
        EXPECT_EQ(yes, button == QMessageBox::Yes);
        EXPECT_EQ(shown, "<b>a.md</b>\n\nOpen?");
        EXPECT_EQ(format, Qt::PlainText);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
