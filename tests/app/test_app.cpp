// The settings file and the real main window on Qt's offscreen platform: language
// switching, the form's actions, real conversions through the worker thread, and the
// Help menu. Only the user's answers to boxes and dialogs are scripted.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "app/app.h"
#include "app/elided_label.h"
#include "app/mnemonics.h"
#include "app/settings.h"
#include "core/paths.h"
#include "i18n/i18n.h"
#include "support/pdf_fixture.h"
#include "support/test_support.h"

namespace {

using namespace tolvane;
using tolvane::test::read_file;
using tolvane::test::TempDir;
using tolvane::test::write_file;

// The exact bytes save_language() has to leave for Spanish: CRLF line ends, two blanks of indent
// and no line end after the closing brace. The length is 3 bytes for the first line, 18 for the
// member, 2 for its line end and 1 for the brace, 24 in all. It has to change together with the
// text, or the expected bytes would be cut short.
const std::string kSpanishFile("{\r\n  \"language\": \"es\"\r\n}", 24);
const std::string kEnglishFile("{\r\n  \"language\": \"en\"\r\n}", 24);

QString q(const std::string& s) { return QString::fromStdString(s); }

// A control's text as the user reads it, without its mnemonic marker.
QString shown(const QString& text) { return without_mnemonic(text); }

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
public:
    // Tells "was not set" (no value in old_) from "was set to empty", so that the destructor can
    // bring back either state. The old value must be read before set() runs, and it is copied into
    // a string because the pointer from getenv() may stop being valid once the environment
    // changes.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    // Objects for the same variable can be nested: the inner one goes first and brings back the
    // outer one's value, which the outer one later replaces with the original.
    ~ScopedEnv() { set(old_); }
    // A copy would restore the variable a second time, at the end of some other scope.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // No value removes the variable, while an empty string leaves it set to nothing. The settings
    // tests need both states, so the two must not be merged.
    void set(const std::optional<std::string>& value) {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }
    // Kept as a bare pointer, so the name must outlive the object; the callers here pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Runs the event loop until `done` holds; the deadline only keeps a broken build
// from hanging the suite.
bool wait_until(const std::function<bool()>& done) {
    // Two minutes in milliseconds, long enough for the OCR conversions that some tests wait for.
    QDeadlineTimer guard(120000);
    // The condition is looked at before events are handled, so waiting for something already true
    // returns at once and leaves queued events where they are. A test that needs those delivered
    // calls processEvents() itself.
    while (!done()) {
        if (guard.hasExpired()) return false;
        // What the worker posts reaches the window through this event loop; without it busy()
        // would stay true until the deadline. The call handles pending events for up to 20 ms and
        // returns sooner when there are none, so the loop polls instead of sleeping.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The user at the screen: answers are set by each test, every box is recorded.
struct Box {
    // One of "info", "warning", "error" or "question", as the overrides of ScriptedDialogs write
    // it; of_kind() compares it exactly.
    std::string kind;
    QString title;
    QString text;
};

// Takes the place of the real dialogs, so nothing modal opens and no test blocks: a call records
// what the window asked with and returns at once with the answer set beforehand. The window owns
// the object, while the fixture keeps a plain pointer to it for setting answers and reading
// records.
class ScriptedDialogs : public Dialogs {
public:
    std::vector<Box> boxes;
    std::vector<QUrl> opened;
    // No by default, so a finished conversion opens no folder unless the test asks for it.
    bool answer_yes = false;
    // No value stands for a cancelled dialog. An answer is not used up: it serves later calls too
    // until the test changes or resets it.
    std::optional<QString> file_answer, folder_answer, save_answer;
    std::vector<QString> folder_titles, folder_starts;
    // Overwritten at each question, so it is empty again after one asked without details. The
    // batch test relies on this for its second run.
    QString last_details;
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
    bool ask_yes_no(QWidget*, const QString& t, const QString& x, const QString& details) override {
        add("question", t, x);
        last_details = details;
        return answer_yes;
    }
    std::optional<QString> open_file(QWidget*, const QString&, const FileFilters& f) override {
        // Kept even when the answer is a cancel, since the filters are what the window passed in,
        // whatever the user does next.
        open_filters = f;
        return file_answer;
    }
    std::optional<QString> choose_folder(QWidget*, const QString& title, const QString& start) override {
        folder_titles.push_back(title);
        folder_starts.push_back(start);
        return folder_answer;
    }
    std::optional<QString> save_file(QWidget*, const QString& title, const QString& initial,
                                     const FileFilters& filters, const QString& suffix) override {
        save_asks.push_back({title, initial, filters, suffix});
        return save_answer;
    }
    void open_url(const QUrl& url) override { opened.push_back(url); }

    // Returns copies in the order the boxes appeared. The list does not grow with later boxes, so
    // a test calls this after the action it checks.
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
    // Declared before local because members are built in order of declaration and local takes its
    // value from base. Destruction runs the other way, so the variable is restored while base
    // still exists.
    TempDir base;
    // Keeps the tests away from the real settings of whoever runs them, since the settings path is
    // derived from this variable.
    ScopedEnv local{"LOCALAPPDATA", tolvane::path_to_utf8(base.path())};
    fs::path file() const { return base / "tolvane" / "settings.json"; }
};

TEST_F(Settings, PathIsUnderLocalAppDataAndCreatesTheFolder) {
    // The order of the two checks matters: asking for the path is what creates the folder that the
    // next line looks for.
    EXPECT_EQ(_settings_path(), file());
    EXPECT_TRUE(fs::is_directory(base / "tolvane"));
}

TEST_F(Settings, UnsetOrEmptyLocalAppDataMeansTheHomeFolder) {
    TempDir home;
    // With LOCALAPPDATA gone the home folder decides, so it is redirected as well; otherwise the
    // test would create a settings folder in the real home.
    ScopedEnv home_env("HOME", tolvane::path_to_utf8(home.path()));
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        // Covers the fixture's own setting for one pass, first by removing the variable and then
        // by making it empty. The fixture's value is back at the end of each pass.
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
    // Becomes the last part of the test's name, so it must be unique in its list and hold nothing
    // but letters, digits and underscores.
    const char* name;
    // Written to the file byte for byte, so a case can also hold broken JSON or bytes that are not
    // UTF-8.
    std::string bytes;
    const char* expected;
};

// googletest finds this overload through the type's namespace and prints the case's name when a
// check fails, in place of the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class SettingsLoad : public Settings, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsLoad, ReadsOnlyAUsableLanguage) {
    write_file(file(), GetParam().bytes);
    EXPECT_EQ(load_language(), GetParam().expected);
    EXPECT_EQ(read_file(file()), GetParam().bytes);  // a damaged file is left alone
}

// The cases fall into three groups. Other layouts of the same JSON, a region such as "ES-mx" and
// the label "Español" give Spanish. A language that is unknown, missing or not a string gives
// English. So does a file that is not one whole JSON object in plain UTF-8: text after the object,
// a byte order mark or one bad byte rejects it, even though "es" could still be read there.
// Further members beside "language" do no harm.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLoad,
    ::testing::Values(
        LoadCase{"Written", kSpanishFile, "es"}, LoadCase{"OneLine", R"({"language":"es"})", "es"},
        LoadCase{"Spaced", "\n  {\t\"language\" :\n \"es\" }  \n", "es"},
        LoadCase{"Region", R"({"language": "ES-mx"})", "es"},
        LoadCase{"OwnName", "{\"language\": \"Espa\xc3\xb1ol\"}", "es"},
        LoadCase{"Other", R"({"language": "fr"})", "en"}, LoadCase{"Number", R"({"language": 5})", "en"},
        LoadCase{"True", R"({"language": true})", "en"}, LoadCase{"Null", R"({"language": null})", "en"},
        LoadCase{"Array", R"({"language": ["es"]})", "en"}, LoadCase{"EmptyObject", "{}", "en"},
        LoadCase{"Empty", "", "en"}, LoadCase{"TopArray", R"(["es"])", "en"},
        LoadCase{"TopString", R"("es")", "en"}, LoadCase{"NotJson", "language=es", "en"},
        LoadCase{"Trailing", R"({"language": "es"} x)", "en"},
        LoadCase{"Bom", "\xef\xbb\xbf{\"language\": \"es\"}", "en"},
        LoadCase{"BadUtf8", "{\"language\": \"es\xff\"}", "en"},
        LoadCase{"ExtraMembers", R"({"theme": "dark", "language": "es", "n": [1]})", "es"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Settings, AFolderInPlaceOfTheFileGivesEnglish) {
    // Makes a folder called settings.json, so the path exists and yet cannot be read as a file.
    // Loading has to treat that like a missing file and not throw.
    fs::create_directories(file());
    EXPECT_EQ(load_language(), "en");
}

TEST_F(Settings, SavingWritesTheExactBytesAndOnlyOneMember) {
    // The second member is there to show that saving replaces the file as a whole and does not
    // edit it: "theme" is gone from the bytes compared below.
    write_file(file(), R"({"theme": "dark", "language": "en"})");
    save_language("es");
    EXPECT_EQ(read_file(file()), kSpanishFile);
    EXPECT_EQ(load_language(), "es");
    // What is written is the normalised code and not the argument: "fr" is stored as "en", and "
    // ES-ar " loses its blanks and region to become "es".
    save_language("fr");
    EXPECT_EQ(read_file(file()), kEnglishFile);
    save_language("  ES-ar ");
    EXPECT_EQ(read_file(file()), kSpanishFile);
}

TEST_F(Settings, AFileNamedLikeTheFolderBreaksSavingButNotLoading) {
    // A plain file where the settings folder belongs, so the folder cannot be made. Loading still
    // answers with English because a program start must go on, while saving reports the failure by
    // throwing. The file in the way has to survive both.
    write_file(base / "tolvane", "not a folder");
    EXPECT_EQ(load_language(), "en");
    EXPECT_THROW(save_language("es"), std::exception);
    EXPECT_EQ(read_file(base / "tolvane"), "not a folder");
}

// ---------------------------------------------------------------- main window

class Window : public Settings {
protected:
    // Points into the object that app owns, so it is valid just as long as that window. Code that
    // replaces app has to renew this pointer with it.
    ScriptedDialogs* dialogs = nullptr;
    // Declared in the derived fixture, so it is destroyed before the folder and the variable of
    // Settings that the window was opened with.
    std::unique_ptr<DocMarkdownApp> app;
    // Collects the texts as the window announces them, in order. Reading the label now and then
    // would miss those that are soon replaced.
    std::vector<QString> statuses;

    // A window takes its language from the settings file when it is built. A test that needs
    // another starting language therefore saves it first and calls this again, which replaces the
    // window that SetUp() opened.
    void open_window() {
        auto scripted = std::make_unique<ScriptedDialogs>();
        // Has to be taken before the move below, which leaves scripted empty.
        dialogs = scripted.get();
        app = std::make_unique<DocMarkdownApp>(std::move(scripted));
        // Connected once the window exists, so texts set while it was being built are not in the
        // list. The conversion test compares the whole list and counts on it beginning with its
        // own first status.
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

    // Does what a choice in the list does. Qt sends activated() only for a choice made by the
    // user, so setCurrentIndex() alone would not reach a handler of that signal, and it is emitted
    // by hand. The index follows LANG_OPTIONS: 0 is English, 1 is Spanish.
    void pick_language(int index) {
        app->lang_var->setCurrentIndex(index);
        emit app->lang_var->activated(index);
    }
    QString widget_text(const char* key) const {
        // at() throws for a key that is not in the map, so a mistyped name fails the test and does
        // not read as an empty text.
        QWidget* w = app->_widgets.at(key);
        if (auto* label = qobject_cast<QLabel*>(w)) return shown(label->text());
        // Whatever is not a label is taken to be a button, which covers push buttons and check
        // boxes alike. A widget of another type would need a branch of its own, since the cast
        // gives null for it.
        return shown(qobject_cast<QAbstractButton*>(w)->text());
    }
    QStringList menu_texts() const {
        QStringList out;
        // Separators appear as "-", so a comparison of the list checks the grouping and the order
        // as well as the words.
        for (QAction* a : app->help_menu->actions()) out << (a->isSeparator() ? "-" : shown(a->text()));
        return out;
    }
    // Ends once the window is idle again, which includes the case where nothing was started. A
    // failed ASSERT returns from this helper alone: the test is marked as failed but goes on to
    // its own checks.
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
    // The number of entries the window registers for relabelling; it has to be raised along with
    // the map when a widget is added.
    EXPECT_EQ(app->_widgets.size(), 13u);
    // As wide as designed, as tall as the content: no band of nothing under the status.
    QCoreApplication::processEvents();
    const QRect area = app->screen()->availableGeometry();
    EXPECT_EQ(app->width(), std::min(740, area.width()));
    // mapTo() expresses the label's lower edge in the window's coordinates, so the check below
    // measures the strip left under the status and allows at most 24 pixels.
    const int status_bottom = app->status_var->mapTo(app.get(), QPoint(0, app->status_var->height())).y();
    EXPECT_LE(app->height() - status_bottom, 24);
    EXPECT_LE(app->minimumWidth(), app->width());
    EXPECT_LE(app->minimumHeight(), app->height());
    EXPECT_TRUE(fs::is_directory(base / "tolvane"));
    EXPECT_FALSE(fs::exists(file()));
    // Runs the event loop until the first box has been recorded, as the welcome need not be there
    // yet when show() returns.
    ASSERT_TRUE(wait_until([&] { return !dialogs->boxes.empty(); }));
    EXPECT_EQ(dialogs->boxes[0].kind, "info");
    EXPECT_EQ(dialogs->boxes[0].title, app->windowTitle());
    EXPECT_EQ(dialogs->boxes[0].text, q(i18n::welcome_text("en")));
}

TEST_F(Window, PickingSpanishRelabelsEverythingAndSavesIt) {
    const QString title = app->windowTitle();
    pick_language(1);
    // Widget name beside catalog key. The two differ for several widgets, and taking the expected
    // text from t() spares this list the translations. made_by is checked apart because its
    // template has placeholders to fill.
    const std::pair<const char*, const char*> texts[] = {
        {"lang_label", "language"}, {"how", "how_it_works"},  {"source_label", "source"},
        {"output_label", "output"}, {"file_btn", "file"},     {"folder_btn", "folder"},
        {"browse_btn", "browse"},   {"url_hint", "url_hint"}, {"ocr_check", "force_ocr"},
        {"clear_btn", "clear"},     {"donate_btn", "donate"}};
    for (const auto& [widget, key] : texts) EXPECT_EQ(widget_text(widget), q(i18n::t("es", key)));
    EXPECT_EQ(widget_text("made_by"), QString::fromUtf8("Hecho por Brenvik Technology \u00b7 Dastrel"));
    EXPECT_EQ(shown(app->convert_btn->text()), "Convertir");
    EXPECT_EQ(app->status_text(), "Selecciona un archivo, carpeta, ZIP o URL.");
    ASSERT_EQ(app->menubar->actions().size(), 1);
    EXPECT_EQ(shown(app->menubar->actions()[0]->text()), "Ayuda");
    EXPECT_EQ(menu_texts(), QStringList({QString::fromUtf8("Donar con PayPal\u2026"), "-",
                                         QString::fromUtf8("C\u00f3mo funciona\u2026"),
                                         QString::fromUtf8("Cr\u00e9ditos open source\u2026"),
                                         QString::fromUtf8("Acerca de\u2026")}));
    // The title is made of names, not of catalog words, so a change of language must leave it
    // alone.
    EXPECT_EQ(app->windowTitle(), title);
    EXPECT_EQ(read_file(file()), kSpanishFile);

    // Deleting the file makes a write visible: if choosing the same language saved again, the file
    // would be back.
    fs::remove(file());
    pick_language(1);  // the current language again: nothing is written
    EXPECT_FALSE(fs::exists(file()));

    pick_language(0);
    EXPECT_EQ(app->status_text(), "Select a file, folder, ZIP, or URL.");
    // Four entries and one separator, the same as in Spanish. Relabelling must not add the entries
    // a second time.
    EXPECT_EQ(menu_texts().size(), 5);
    EXPECT_EQ(read_file(file()), kEnglishFile);
}

TEST_F(Window, ASavedSpanishStartsInSpanish) {
    // SetUp() has opened an English window by now; the file written here is read by the second
    // window, opened on the next line.
    save_language("es");
    open_window();
    EXPECT_EQ(app->language(), "es");
    EXPECT_EQ(app->lang_var->currentText(), QString::fromUtf8("Espa\u00f1ol"));
    EXPECT_EQ(shown(app->convert_btn->text()), "Convertir");
    ASSERT_TRUE(wait_until([&] { return !dialogs->boxes.empty(); }));
    EXPECT_TRUE(dialogs->boxes[0].text.startsWith("Bienvenido a tolvane\n"));
}

// The window's own texts are said again in the new language, with their values; a
// text that came from the conversion core stays as it came.
TEST_F(Window, ASwitchSaysTheWindowsOwnStatusAgain) {
    TempDir src;
    dialogs->file_answer = q(path_to_utf8(write_file(src / "a.txt", "x")));
    app->_pick_file();
    pick_language(1);
    EXPECT_EQ(app->status_text(), "Origen listo. Pulsa Convertir.");
    convert_and_wait();
    const QString done = q("Listo: " + display_path(src / "a.md"));
    EXPECT_EQ(app->status_text(), done);
    pick_language(0);
    EXPECT_EQ(app->status_text(), q("Done: " + display_path(src / "a.md")));

    // Two bytes, 0 and 1, under an extension that stands for no known format, so the conversion
    // fails. The length is passed because the literal would otherwise end at its zero byte.
    app->source_var->setText(q(path_to_utf8(write_file(src / "b.qqq", std::string("\x00\x01", 2)))));
    convert_and_wait();
    EXPECT_EQ(app->status_text(), "Conversion error.");
    pick_language(1);
    EXPECT_EQ(app->status_text(), QString::fromUtf8("Error en la conversi\u00f3n."));
}

TEST_F(Window, AFailedSaveKeepsTheNewLanguageAndWarns) {
    // The window made this folder when it opened, so it has to go before a plain file can take its
    // name and make the save fail.
    fs::remove_all(base / "tolvane");
    write_file(base / "tolvane", "blocks the folder");
    pick_language(1);
    EXPECT_EQ(app->language(), "es");
    EXPECT_EQ(shown(app->convert_btn->text()), "Convertir");
    const auto warnings = dialogs->of_kind("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].title, "Error");
    // In the language just chosen: what failed and where, then the system's reason
    // without the library's English preamble.
    const QString where =
        q("No se pudo guardar la configuraci\u00f3n de idioma en:\n" + display_path(file()) + "\n\n");
    EXPECT_TRUE(warnings[0].text.startsWith(where)) << warnings[0].text.toStdString();
    EXPECT_GT(warnings[0].text.size(), where.size());
    EXPECT_FALSE(warnings[0].text.contains("filesystem error"));
}

struct CenterCase {
    // The free area, then the window's width and height, then the corner expected for it.
    QRect area;
    int w, h, x, y;
};

TEST(Centering, WithinTheFreeAreaRoundingDown) {
    // The corner is the area's own corner plus half the room left over. For 1365 and 740 that is
    // 312.5, so 312. A window wider than its area gets a negative corner, which also rounds down
    // and not towards zero: (800 - 801) / 2 is -0.5 and gives -1. With a panel at the left, 48 +
    // (1232 - 741) / 2 is 293.5 and gives 293. Plain integer division in C++ would fail the third
    // case.
    const CenterCase cases[] = {{{0, 0, 1920, 1080}, 740, 640, 590, 220},
                                {{0, 0, 1365, 768}, 740, 640, 312, 64},
                                {{0, 0, 800, 600}, 801, 640, -1, -20},
                                {{0, 0, 741, 641}, 740, 640, 0, 0},
                                // a panel along the top, one on the left
                                {{0, 32, 1280, 868}, 740, 500, 270, 216},
                                {{48, 0, 1232, 900}, 741, 500, 293, 200}};
    for (const auto& c : cases)
        EXPECT_EQ(DocMarkdownApp::_center_position(c.area, c.w, c.h), QPoint(c.x, c.y))
            << c.area.width() << "x" << c.area.height() << " " << c.w << "x" << c.h;
}

TEST_F(Window, IsCentredOnItsScreen) {
    QCoreApplication::processEvents();
    const QRect frame = app->frameGeometry();
    // For a top-level window pos() is the corner of the frame, so the frame's size has to go into
    // the calculation. Using the inner size would leave the window off centre by half its borders
    // and title bar.
    EXPECT_EQ(app->pos(), DocMarkdownApp::_center_position(app->screen()->availableGeometry(), frame.width(),
                                                           frame.height()));
}

// Scaled up by half, the offscreen screen's 800 x 600 pixels hold 533 x 400 of the
// window's: it must still fit whole, title bar included, never larger than the screen.
TEST(Scaling, TheWindowFitsAScreenMadeSmallByTheScaleFactor) {
    TempDir dir;
    // Qt reads the scale factor when the application object is built, so a different scale needs a
    // process of its own. The child is this same program, which main() sends to report_geometry().
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_SCALE_FACTOR", "1.5");
    env.insert("LOCALAPPDATA", q(path_to_utf8(dir / "settings")));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--report-geometry"});
    ASSERT_TRUE(child.waitForFinished(60000));
    // Eight numbers on one line: x, y, width and height of the free area, then the same four for
    // the window's frame, in the order report_geometry() prints them.
    const QStringList numbers = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(' ');
    ASSERT_EQ(numbers.size(), 8) << child.readAllStandardError().toStdString();
    const QRect area(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt());
    const QRect window(numbers[4].toInt(), numbers[5].toInt(), numbers[6].toInt(), numbers[7].toInt());
    // Shows that the scaling took effect: 800 / 1.5 is about 533, less than the 740 the window is
    // designed for. Without it the next check could pass on an ordinary screen and prove nothing.
    EXPECT_LT(area.width(), 740);
    EXPECT_TRUE(area.contains(window))
        << window.x() << "," << window.y() << " " << window.width() << "x" << window.height();
}

TEST(LanguageLabels, ConvertBothWays) {
    // The two directions are not equally lenient. From code to label the code is normalised, so a
    // region is accepted and an unknown code gives English. From label to code the text has to
    // match exactly: a small "e" or a plain "n" is not recognised and gives "en".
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
    // The ending is recognised whatever its case. Only the last one is replaced, so "a.tar.gz"
    // gives "a.tar.md"; a name without one gets ".md" added; and a ZIP gets a folder, as it can
    // hold many documents.
    const PickCase cases[] = {{"Report.PDF", "Report.md"},
                              {"pack.ZIP", "pack_markdown"},
                              {"noext", "noext.md"},
                              {"a.tar.gz", "a.tar.md"}};
    for (const auto& c : cases) {
        dialogs->file_answer = q(path_to_utf8(write_file(src / c.name, "x")));
        app->_pick_file();
        EXPECT_EQ(app->source_var->text(), *dialogs->file_answer);
        EXPECT_EQ(app->out_var->text(), q(display_path(src / c.expected_output))) << c.name;
        EXPECT_EQ(app->status_text(), "Source ready. Click Convert.");
    }
    // One for each row of i18n::file_types(), with the filter for the supported documents in
    // front, where the dialog shows it first.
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

TEST_F(Window, ASourceFromTheCommandLineFillsTheFormAsThePickersDo) {
    TempDir src;
    write_file(src / "Acta.txt", "Acta\n");
    // Here the window gets a bare path and has to find out itself whether it is a file or a
    // folder, whereas the two pickers know it from the button pressed.
    app->open_source(q(path_to_utf8(src / "Acta.txt")));
    EXPECT_EQ(app->out_var->text(), q(display_path(src / "Acta.md")));
    app->open_source(q(path_to_utf8(src.path())));
    EXPECT_EQ(app->source_var->text(), q(path_to_utf8(src.path())));
    EXPECT_EQ(app->out_var->text(), q(display_path(src / "_markdown")));
    EXPECT_EQ(app->status_text(), "Folder ready. Click Convert.");
}

// A source that is not there is said at once, in the window's language, whether it
// came from the command line or was typed; a web address is left for Convert to fetch.
TEST_F(Window, AMissingSourceIsSaidAtOnce) {
    TempDir src;
    const std::string missing = path_to_utf8(src / "no" / "such.pdf");
    app->open_source(q(missing));
    EXPECT_EQ(app->status_text(), q("Not found: " + missing));
    pick_language(1);
    EXPECT_EQ(app->status_text(), q("No se encuentra: " + missing));

    app->source_var->setText(q(path_to_utf8(write_file(src / "typed.txt", "x"))));
    // setText() does not count as editing, so the signal that Qt sends on Enter or on leaving the
    // field is emitted by hand.
    emit app->source_var->editingFinished();
    EXPECT_EQ(app->status_text(), "Origen listo. Pulsa Convertir.");
    // The letters are swapped on purpose: typed.txt exists and this name does not, as with a slip
    // of the user's.
    app->source_var->setText(q(path_to_utf8(src / "tpyed.txt")));
    emit app->source_var->editingFinished();
    EXPECT_EQ(app->status_text(), q("No se encuentra: " + path_to_utf8(src / "tpyed.txt")));

    app->open_source("https://example.org/informe");
    EXPECT_EQ(app->status_text(), "Origen listo. Pulsa Convertir.");
    EXPECT_TRUE(app->convert_btn->isEnabled());
}

TEST_F(Window, BrowseAsksForAFolderOnlyForFolderAndZipSources) {
    TempDir src;
    // A real folder, and a ZIP that need not exist. The second has blanks around it and mixed
    // case, so the choice of dialog has to rest on the trimmed name and its ending, not on finding
    // the file.
    for (const std::string& source : {path_to_utf8(src.path()), std::string(" /x/pack.Zip ")}) {
        app->source_var->setText(q(source));
        dialogs->folder_answer = q(path_to_utf8(src / "out"));
        app->_pick_out();
        EXPECT_EQ(dialogs->folder_titles.back(), "Output folder");
        EXPECT_EQ(app->out_var->text(), q(display_path(src / "out")));
        // The next time it opens where the output now is.
        app->_pick_out();
        EXPECT_EQ(dialogs->folder_starts.back(), q(display_path(src / "out")));
    }
    // Checks that neither source led to the dialog for a single file, before the loop below uses
    // that one.
    EXPECT_TRUE(dialogs->save_asks.empty());

    // Without an output, the file dialog opens beside the source, so Save alone keeps
    // the result next to its document.
    const std::pair<const char*, std::string> starts[] = {
        {"", "output.md"},
        {"   ", "output.md"},
        {"https://example.org/a", "output.md"},
        {"/x/report.pdf", display_path(fs::path("/x/output.md"))}};
    for (const auto& [source, initial] : starts) {
        app->source_var->setText(source);
        app->out_var->clear();
        // Removes any answer, so the dialog counts as cancelled and the last check of the pass can
        // demand that Output is still empty.
        dialogs->save_answer.reset();
        app->_pick_out();
        ASSERT_FALSE(dialogs->save_asks.empty());
        const auto& ask = dialogs->save_asks.back();
        EXPECT_EQ(ask.title, "Save Markdown");
        EXPECT_EQ(ask.initial, q(initial)) << source;
        EXPECT_EQ(ask.suffix, "md");
        EXPECT_EQ(ask.filters, FileFilters({{"Markdown", "*.md"}, {"All", i18n::ALL_FILES_PATTERN}}));
        EXPECT_TRUE(app->out_var->text().isEmpty());
    }
    // An output already typed wins over the proposal made from the source, and the blanks around
    // it are removed before the dialog gets it.
    app->out_var->setText(" /some/where/notes.md ");
    dialogs->save_answer = q(path_to_utf8(src / "chosen.md"));
    app->_pick_out();
    EXPECT_EQ(dialogs->save_asks.back().initial, q(display_path(fs::path("/some/where/notes.md"))));
    EXPECT_EQ(app->out_var->text(), q(display_path(src / "chosen.md")));
}

TEST_F(Window, ClearEmptiesTheFormButKeepsTheLanguage) {
    // Spanish is chosen first because English is the starting language: a reset to it would go
    // unnoticed.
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
    // The blank text is refused before a worker is started, so the window is idle as soon as the
    // call returns and there is nothing to wait for.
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
    // Written to direct.md so that notes.md is still absent when the window converts the same
    // source.
    convert_to_markdown(path_to_utf8(txt), path_to_utf8(src / "direct.md"), "auto", expected.callback());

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
    // A maximum of 1 is the bar at rest. While a conversion runs it is 0, which Qt draws as a
    // moving bar without a percentage.
    EXPECT_EQ(app->progress->maximum(), 1);

    // The whole course of the status: the window's opening text, the core's messages as they came,
    // and the window's closing text. Comparing the complete list also catches a message that is
    // lost, repeated or out of order.
    std::vector<QString> want{"Converting\u2026"};
    for (const auto& m : expected.messages) want.push_back(q(m));
    want.push_back(done);
    EXPECT_EQ(statuses, want);

    const auto questions = dialogs->of_kind("question");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, "Conversion complete");
    EXPECT_EQ(questions[0].text, q("Saved:\n" + display_path(md) + "\n\nOpen the folder?"));
    ASSERT_EQ(dialogs->opened.size(), 1u);
    // Yes opens the folder that holds the result, not the result itself.
    EXPECT_EQ(dialogs->opened[0], QUrl::fromLocalFile(q(path_to_utf8(src.path()))));
}

TEST_F(Window, WhileBusyConvertIsIgnoredAndTheStatusIsLeftAlone) {
    TempDir src;
    const fs::path txt = write_file(src / "busy.txt", "text");
    app->source_var->setText(q(path_to_utf8(txt)));
    app->force_ocr_var->setChecked(true);
    // No event loop runs between here and the wait further down, so the state in between stays
    // still and the checks do not depend on how fast the worker is.
    app->_start_convert();
    // Nothing the worker posts runs before the event loop does.
    EXPECT_TRUE(app->busy());
    EXPECT_FALSE(app->convert_btn->isEnabled());
    EXPECT_EQ(app->progress->maximum(), 0);
    EXPECT_EQ(app->status_text(), "Converting\u2026");
    // Must start nothing. The count of questions at the end shows it: a second conversion would
    // have ended in a second question.
    app->_start_convert();
    EXPECT_EQ(app->source_var->text(), q(path_to_utf8(txt)));
    EXPECT_TRUE(app->force_ocr_var->isChecked());
    pick_language(1);
    EXPECT_EQ(app->status_text(), "Convirtiendo\u2026");  // the window's own text, said again
    EXPECT_EQ(shown(app->convert_btn->text()), "Convertir");

    ASSERT_TRUE(wait_until([&] { return !app->busy(); }));
    QCoreApplication::processEvents();  // a second worker, had one started, would post now
    const auto questions = dialogs->of_kind("question");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, QString::fromUtf8("Conversi\u00f3n completada"));
    // answer_yes was left at its default, so the question was answered No and no folder may be
    // opened.
    EXPECT_TRUE(dialogs->opened.empty());  // answered No
    EXPECT_EQ(app->status_text(), q("Listo: " + display_path(src / "busy.md")));
}

TEST_F(Window, AFailureShowsTheCoresOwnMessage) {
    TempDir src;
    const fs::path bad = write_file(src / "blob.qqq", std::string("\x00\x01\x02\xff\xfe", 5));
    std::string core_message;
    // The core is run directly to learn its message for this file. Checking that there is one
    // matters, since two empty texts would also compare equal.
    try {
        convert_to_markdown(path_to_utf8(bad));
    } catch (const std::exception& e) {
        core_message = e.what();
    }
    ASSERT_FALSE(core_message.empty());

    app->source_var->setText(q(path_to_utf8(bad)));
    convert_and_wait();
    // The status shows the window's general text, while the reason appears in the box, word for
    // word as the core gave it. The source stays in the form so that the user can correct it.
    EXPECT_EQ(app->status_text(), "Conversion error.");
    EXPECT_TRUE(app->convert_btn->isEnabled());
    EXPECT_EQ(app->progress->maximum(), 1);
    const auto errors = dialogs->of_kind("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, "Error");
    EXPECT_EQ(errors[0].text, q(core_message));
    EXPECT_EQ(app->source_var->text(), q(path_to_utf8(bad)));
}

// Every file below `dir`, relative to it, with "/" between folders.
std::set<std::string> files_below(const fs::path& dir) {
    std::set<std::string> out;
    // Folders are walked through but not listed, so an empty folder makes no difference to a
    // comparison. The set sorts the names, which frees the tests from the order in which the
    // system lists them.
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) out.insert(entry.path().lexically_relative(dir).generic_string());
    return out;
}

struct BatchRootCase {
    // Used in the test's name, hence the underscores in place of blanks.
    const char* name;
    bool zip;
    const char* output;  // relative to the scratch folder; "" leaves Output empty
    const char* root;    // where the batch's tree lands
};

class BatchRoot : public Window, public ::testing::WithParamInterface<BatchRootCase> {};

// The first file lies in the sub-folder "a", yet the window names the batch's root, and
// a second Convert writes into the same tree instead of nesting a copy inside "a".
TEST_P(BatchRoot, StatusQuestionAndOutputNameTheRoot) {
    const BatchRootCase& c = GetParam();
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> members{
        {"a/uno.txt", "1"}, {"a/dos.txt", "2"}, {"b/tres.txt", "3"}};
    fs::path source = dir / "lote";
    if (c.zip) {
        source = test::write_zip(dir / "pack.zip", members);
    } else {
        for (const auto& [name, text] : members) write_file(source / name, text);
    }
    app->source_var->setText(q(path_to_utf8(source)));
    if (*c.output) app->out_var->setText(q(path_to_utf8(dir / c.output)));
    dialogs->answer_yes = true;
    const std::string root = display_path(dir / c.root);
    const std::set<std::string> tree{"a/dos.md", "a/uno.md", "b/tres.md"};
    // The second run starts with Output filled in by the first one. In the case with the default
    // folder the output lies inside the source, at lote/_markdown, so a count of 3 in the second
    // run also shows that the .md files written there are not converted in their turn.
    for (int run = 1; run <= 2; ++run) {
        convert_and_wait();
        // googletest evaluates the streamed message only when the check fails, so the first error
        // box is not read while the list is empty.
        ASSERT_TRUE(dialogs->of_kind("error").empty()) << dialogs->of_kind("error")[0].text.toStdString();
        EXPECT_EQ(app->status_text(), q("Done: 3 file(s) in " + root)) << run;
        EXPECT_EQ(app->out_var->text(), q(root)) << run;
        EXPECT_EQ(dialogs->of_kind("question").back().text,
                  q("Created 3 Markdown files in:\n" + root + "\n\nOpen the folder?"));
        EXPECT_EQ(dialogs->opened.back(), QUrl::fromLocalFile(q(path_to_utf8(dir / c.root))));
        EXPECT_EQ(files_below(dir / c.root), tree) << run;
    }
}

// For a ZIP there are two default places. The window proposes pack_markdown beside the archive
// when the file is picked, and that name is entered here; with Output left empty the core decides
// by itself and uses pack/_markdown.
INSTANTIATE_TEST_SUITE_P(
    Sources, BatchRoot,
    ::testing::Values(BatchRootCase{"folder_to_chosen_output", false, "out", "out"},
                      BatchRootCase{"folder_to_default_output", false, "", "lote/_markdown"},
                      BatchRootCase{"zip_to_window_default", true, "pack_markdown", "pack_markdown"},
                      BatchRootCase{"zip_to_core_default", true, "", "pack/_markdown"}),
    [](const auto& info) { return std::string(info.param.name); });

// Files that fail do not make a batch look whole: the status and the question count
// them, and the details name each one with the core's own reason.
TEST_F(Window, ABatchWithFailuresSaysWhichAndWhy) {
    TempDir dir;
    // One file that converts and two that do not, a PDF that breaks off at its start and an empty
    // CSV, so the counts for success and failure differ and cannot be mixed up unnoticed.
    write_file(dir / "lote" / "bien.txt", "hola");
    write_file(dir / "lote" / "roto.pdf", "%PDF-1.7\n1 0 obj");
    write_file(dir / "lote" / "vacio.csv", "");
    std::vector<std::string> reasons;
    BatchOptions options;
    // Collects the lines expected in the details: the file's path, a colon and the core's message,
    // in the order in which the core reports them.
    options.report = [&](const BatchFileReport& r) {
        if (r.status == "error") reasons.push_back(display_path(r.source) + ": " + r.message);
    };
    // The first run writes to a folder of its own, so lote has no output in it when the window
    // converts the same files.
    TempDir elsewhere;
    convert_to_markdown(path_to_utf8(dir / "lote"), path_to_utf8(elsewhere.path()), "auto", {}, options);
    ASSERT_EQ(reasons.size(), 2u);

    pick_language(1);
    app->source_var->setText(q(path_to_utf8(dir / "lote")));
    convert_and_wait();
    const std::string root = display_path(dir / "lote" / "_markdown");
    EXPECT_EQ(app->status_text(), q("Listo: 1 archivo(s) en " + root + "; 2 con error"));
    const auto questions = dialogs->of_kind("question");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].text.contains(QString::fromUtf8("No se pudieron convertir 2 archivo(s)")));
    // One line for each failed file, joined by a line end and with none after the last.
    EXPECT_EQ(dialogs->last_details, q(reasons[0] + "\n" + reasons[1]));

    // A batch without failures asks with no details at all.
    fs::remove(dir / "lote" / "roto.pdf");
    fs::remove(dir / "lote" / "vacio.csv");
    convert_and_wait();
    // The failing run left two lines here, so an empty text shows that the new question came
    // without details.
    EXPECT_TRUE(dialogs->last_details.isEmpty());
}

// ---------------------------------------------------------------- stopping

// A scanned document long enough that a conversion is still running when it is stopped.
fs::path write_long_scan(const TempDir& dir, int pages) {
    const std::vector<std::string> texts(static_cast<std::size_t>(pages), "STOP ME IF YOU CAN");
    const fs::path text = test::write_text_pages(dir / "text.pdf", texts);
    // The scan gets a folder of its own so that the same file can be converted alone or as part of
    // a folder batch.
    fs::create_directories(dir / "in");
    const fs::path scan = test::write_scanned_pdf(dir / "in" / "scan.pdf", text, pages);
    fs::remove(text);
    return scan;
}

struct StopCase {
    const char* name;
    bool batch;  // the scan as the second file of a folder batch
};

class StopButton : public Window, public ::testing::WithParamInterface<StopCase> {};

// While busy, Clear reads "Stop" (in the current language); pressing it ends the
// conversion at its next page with no partial file, and the window is idle again.
TEST_P(StopButton, EndsTheConversionAndLeavesNoPartialFile) {
    TempDir dir;
    const fs::path scan = write_long_scan(dir, 30);
    // Comes before scan.pdf by name. The last check counts on it: a.md has to be finished when the
    // scan is stopped.
    if (GetParam().batch) write_file(dir / "in" / "a.txt", "first");
    const std::set<std::string> before = files_below(dir.path());
    app->source_var->setText(q(path_to_utf8(GetParam().batch ? dir / "in" : scan)));
    // The output folder lies outside in/, so what a stopped conversion leaves is told apart from
    // the source tree.
    app->out_var->setText(q(path_to_utf8(GetParam().batch ? dir / "out" : dir / "out" / "scan.md")));
    // The stop has to arrive during OCR, and the wait below looks for the status texts that OCR
    // sends.
    app->force_ocr_var->setChecked(true);
    auto* clear = qobject_cast<QPushButton*>(app->_widgets.at("clear_btn"));
    EXPECT_EQ(shown(clear->text()), "Clear");
    app->_start_convert();
    EXPECT_EQ(shown(clear->text()), "Stop");
    pick_language(1);
    EXPECT_EQ(shown(clear->text()), "Detener");
    // Every status is recorded: several may arrive between two looks at the label.
    ASSERT_TRUE(wait_until([&] {
        return std::any_of(statuses.begin(), statuses.end(), [](const QString& s) {
            return s.startsWith(QString::fromUtf8("OCR p\u00e1gina "));
        });
    }));
    // Qt reports a focus widget only for the active window, so the window is activated before Stop
    // takes the focus. Without this the focus check after the stop would have nothing to look at.
    app->activateWindow();
    clear->setFocus();
    clear->click();
    ASSERT_TRUE(wait_until([&] { return !app->busy(); }));
    // Back on Convert, not passed along the chain to Donate by the disabled Stop.
    EXPECT_EQ(QApplication::focusWidget(), app->convert_btn);

    EXPECT_EQ(app->status_text(), QString::fromUtf8("Conversi\u00f3n detenida."));
    EXPECT_EQ(shown(clear->text()), "Limpiar");
    EXPECT_TRUE(clear->isEnabled());
    EXPECT_TRUE(app->convert_btn->isEnabled());
    EXPECT_EQ(app->progress->maximum(), 1);
    // A stop is neither a failure nor a success, so it must bring up no error box and no question
    // about opening a folder.
    EXPECT_TRUE(dialogs->of_kind("error").empty());
    EXPECT_TRUE(dialogs->of_kind("question").empty());
    // The source tree untouched; of the output only the file finished before the stop.
    std::set<std::string> after = files_below(dir.path());
    std::set<std::string> expected = before;
    if (GetParam().batch) expected.insert("out/a.md");
    EXPECT_EQ(after, expected);
    EXPECT_EQ(app->source_var->text(), q(path_to_utf8(GetParam().batch ? dir / "in" : scan)));
}

INSTANTIATE_TEST_SUITE_P(Conversions, StopButton,
                         ::testing::Values(StopCase{"scanned_pdf", false}, StopCase{"folder_batch", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program closed in mid-conversion: run as a child process (see main), it stops
// the worker, frees the OCR engines and ends normally, leaving no partial output.
TEST(Closing, DuringAConversionEndsTheProcessCleanly) {
    TempDir dir;
    const fs::path scan = write_long_scan(dir, 30);
    const std::set<std::string> before = files_below(dir.path());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LOCALAPPDATA", q(path_to_utf8(dir / "settings")));
    child.setProcessEnvironment(env);
    // Together with the program's own name these make the three arguments that main() asks for
    // before it takes this path.
    child.start(QCoreApplication::applicationFilePath(), {"--close-while-converting", q(path_to_utf8(scan))});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << err.toStdString();
    EXPECT_FALSE(err.contains("LEAK")) << err.toStdString();
    // Shows that the close really came during the conversion. Had it finished first, the other
    // checks could pass without testing what is meant here.
    EXPECT_TRUE(err.contains("closed while busy")) << err.toStdString();
    std::set<std::string> after = files_below(dir.path());
    // The child keeps its settings in the same scratch folder. They are expected and are left out,
    // so that what remains can be compared with the files from before.
    std::erase_if(after, [](const std::string& f) { return f.starts_with("settings/"); });
    EXPECT_EQ(after, before);
}

// ---------------------------------------------------------------- long status

TEST_F(Window, ALongStatusIsCutInTheMiddleWithTheWholeTextAsTooltip) {
    const QString long_text =
        "Done: /home/someone/" + QString("very-long-folder-name/").repeated(12) + "the-final-report.md";
    // Set on the label directly, which gives a text of known length without a conversion into
    // folders of that depth.
    app->status_var->set_full_text(long_text);
    QCoreApplication::processEvents();
    const QString shown = app->status_var->shown_text();
    EXPECT_EQ(app->status_text(), long_text);
    EXPECT_TRUE(shown.startsWith("Done: /home/")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("the-final-report.md")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    // Measured in the label's own font, since whether a text fits depends on its width in pixels
    // and not on its number of letters.
    EXPECT_LE(app->status_var->fontMetrics().horizontalAdvance(shown), app->status_var->width());
    EXPECT_EQ(app->status_var->toolTip(), long_text);
    EXPECT_EQ(app->width(), 740);  // the text never widens the window

    app->status_var->set_full_text("Done: a.md");
    EXPECT_EQ(app->status_var->shown_text(), "Done: a.md");
    // A text that fits needs no tooltip, and the one from the long text must not stay behind.
    EXPECT_TRUE(app->status_var->toolTip().isEmpty());
}

// ---------------------------------------------------------------- file filters

// Qt matches "*.*" literally off Windows, so only "*" shows a file such as LEEME there.
TEST(Filters, TheAllPatternShowsFilesWithoutExtension) {
    TempDir dir;
    write_file(dir / "LEEME", "x");
    write_file(dir / "notes.txt", "x");
    QDir folder(q(path_to_utf8(dir.path())));
    // Filters the folder with Qt's own matching. The patterns are split at blanks, as file_types()
    // writes them, and sorting by name gives the results a fixed order.
    const auto listed = [&](const std::string& patterns) {
        return folder.entryList(QString::fromStdString(patterns).split(' '), QDir::Files, QDir::Name);
    };
    // The last row of file_types() is the one for all files.
    const std::string all = i18n::file_types("es").back().second;
    EXPECT_EQ(all, i18n::ALL_FILES_PATTERN);
    EXPECT_EQ(listed(all), QStringList({"LEEME", "notes.txt"}));
#ifndef _WIN32
    EXPECT_EQ(listed("*.*"), QStringList({"notes.txt"}));
#endif
}

// ---------------------------------------------------------------- Qt's own texts

// The user's answers scripted as before, except the done question: the real box.
class RealQuestions : public ScriptedDialogs {
public:
    bool ask_yes_no(QWidget* parent, const QString& t, const QString& x, const QString& details) override {
        // Recorded before the real box opens, because that one blocks until it is answered.
        ScriptedDialogs::ask_yes_no(parent, t, x, details);
        return QtDialogs().ask_yes_no(parent, t, x, details);
    }
};

// The texts of a message box's buttons as shown, without their shortcut marks; the box
// is then answered No.
QStringList answer_no(QMessageBox* box) {
    QStringList texts;
    // The texts are read before the click, as the click closes the box. The marks are removed
    // because Qt and the platform choose them.
    for (QAbstractButton* b : box->buttons()) texts << b->text().remove('&');
    box->button(QMessageBox::No)->click();
    return texts;
}

TEST_F(Window, QtsOwnButtonsFollowTheChosenLanguage) {
    auto real = std::make_unique<RealQuestions>();
    // Renewed together with app below, since assigning the new window destroys the one from
    // SetUp() and its dialogs.
    dialogs = real.get();
    app = std::make_unique<DocMarkdownApp>(std::move(real));
    app->show();
    TempDir src;
    app->source_var->setText(q(path_to_utf8(write_file(src / "notes.txt", "Hello"))));
    struct Step {
        int language;
        QStringList buttons;
    };
    // Spanish first and then English: the second step shows that Qt's own texts also change back
    // and do not stay in the language once loaded.
    for (const Step& step : {Step{1, {QString::fromUtf8("S\u00ed"), "No"}}, Step{0, {"Yes", "No"}}}) {
        pick_language(step.language);
        QStringList shown;
        QTimer poll;
        // The question runs an event loop of its own inside convert_and_wait(), so the test cannot
        // answer it from outside. A timer still fires in that loop: every 20 ms it looks for a
        // modal message box and, once there is one, reads its buttons and answers No.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                shown = answer_no(box);
        });
        poll.start(20);
        convert_and_wait();
        EXPECT_EQ(shown, step.buttons) << step.language;
        EXPECT_TRUE(dialogs->opened.empty());
    }
    EXPECT_EQ(dialogs->of_kind("question").front().title, QString::fromUtf8("Conversi\u00f3n completada"));
}

// ---------------------------------------------------------------- credits

// Every library the build links (the names CMake resolves the core's and the window's
// dependencies to) is credited, and every credited component is linked.
TEST(Credits, NameEveryLinkedLibraryAndNothingElse) {
    // Library file name -> component line of the credits; "" for the C library's own
    // parts, which every program links.
    const std::map<std::string, std::string> component{{"Qt6::Widgets", "Qt 6"},
                                                       {"mupdf", "MuPDF"},
                                                       {"mupdf-third", "MuPDF"},
                                                       {"mujs", "MuJS"},
                                                       {"tesseract", "Tesseract OCR"},
                                                       {"lept", "Leptonica"},
                                                       {"archive", "libarchive"},
                                                       {"minizip", "minizip"},
                                                       {"bz2", "bzip2"},
                                                       {"pugixml", "pugixml"},
                                                       {"expat", "Expat"},
                                                       {"xml2", "libxml2"},
                                                       {"gumbo", "Gumbo"},
                                                       {"pcre2-8", "PCRE2"},
                                                       {"gmime-3.0", "GMime"},
                                                       {"glib-2.0", "GLib"},
                                                       {"gobject-2.0", "GLib"},
                                                       {"gio-2.0", "GLib"},
                                                       {"gsf-1", "libgsf"},
                                                       {"curl", "libcurl"},
                                                       {"utf8proc", "utf8proc"},
                                                       {"fribidi", "GNU FriBidi"},
                                                       {"harfbuzz", "HarfBuzz"},
                                                       {"freetype", "FreeType"},
                                                       {"openjp2", "OpenJPEG"},
                                                       {"jbig2dec", "jbig2dec"},
                                                       {"jpeg", "libjpeg"},
                                                       {"png16", "libpng"},
                                                       {"exif", "libexif"},
                                                       {"z", "zlib"},
                                                       {"deflate", "libdeflate"},
                                                       {"gomp", "GCC OpenMP runtime (libgomp)"},
                                                       {"m", ""},
                                                       {"dl", ""},
                                                       {"pthread", ""}};
    const QString credits = q(i18n::credits_text("en"));
    // Compiled in from its headers alone, and opened while running, so no library file
    // names them.
    std::set<std::string> linked_components{"RapidJSON", "mimalloc"};
    // The build passes the names as one text separated by semicolons. An empty list would let the
    // loops below pass without checking a library, hence the check that follows.
    const QStringList linked = QString(TOLVANE_LINKED_LIBRARIES).split(';', Qt::SkipEmptyParts);
    ASSERT_FALSE(linked.isEmpty());
    for (const QString& library : linked) {
        const auto it = component.find(library.toStdString());
        ASSERT_NE(it, component.end()) << library.toStdString() << " is linked but not credited";
        // Libraries mapped to "" need no credit and must not enter the set, or the second loop
        // would allow a line without a name.
        if (it->second.empty()) continue;
        // A set, because several libraries can belong to one component: the three for GLib add a
        // single entry.
        linked_components.insert(it->second);
        // The bullet before and the dash after make this match the start of a line with the full
        // name, so a name that is part of a longer one does not count.
        EXPECT_TRUE(credits.contains(q("\u2022 " + it->second + " \u2014 "))) << it->second;
    }
    // The other direction: a credited component that no linked library stands for is an error too.
    // Lines without a bullet, such as the heading or the OCR line, are not components.
    for (const QString& line : credits.split('\n')) {
        if (!line.startsWith(QString::fromUtf8("\u2022 "))) continue;
        // Cuts out the name between bullet and dash. In a line that begins "• zlib — " the dash
        // part starts at position 6, so 4 characters are taken from position 2.
        const QString name = line.mid(2, line.indexOf(QString::fromUtf8(" \u2014 ")) - 2);
        EXPECT_TRUE(linked_components.count(name.toStdString())) << name.toStdString() << " is not linked";
    }
}

// ---------------------------------------------------------------- Help menu

TEST_F(Window, HelpBoxesAndTheDonationLink) {
    pick_language(1);
    const auto actions = app->help_menu->actions();
    // Positions count the separator: 0 is the donation, 1 the separator, 2 how it works, 3 the
    // credits and 4 the about box.
    actions[2]->trigger();
    actions[4]->trigger();
    const auto infos = dialogs->of_kind("info");
    // At least two, because the welcome at the start is an "info" box as well and may be among
    // them. The two of interest are therefore taken from the end.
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
    // The menu entry and the button have to lead to the same address.
    EXPECT_EQ(dialogs->opened[1], dialogs->opened[0]);
}

TEST_F(Window, TheCreditsWindowIsReadOnlyAndCloses) {
    app->help_menu->actions()[3]->trigger();
    // Found by its object name, which the window must keep for this lookup to work.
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
    // A deferred deletion is normally carried out once control is back in the event loop. Sending
    // it by hand removes the closed window here, so the lookup below does not find one that is
    // merely waiting to be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(app->findChild<QDialog*>("credits_window"), nullptr);
}

// ---------------------------------------------------------------- keyboard

// The letter after a single "&", lower-cased; none when the text has no marker.
QChar mnemonic_of(const QString& text) {
    // Stops one short of the end, so a lone "&" as the last character is no marker and text.at(i +
    // 1) stays within the text.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != '&') continue;
        if (text.at(i + 1) != '&') return text.at(i + 1).toLower();
        // A doubled "&" is a literal one, and both halves have to be stepped over; otherwise the
        // second would be taken for a marker. In "A && &B" the pair is skipped and the result is
        // "b".
        ++i;
    }
    return {};
}

// In both languages every control a mnemonic reaches has one, no two share a letter
// within the window or within the menu, and the texts read as the catalog has them.
TEST_F(Window, EveryControlHasItsOwnMnemonicInBothLanguages) {
    for (const int language : {0, 1}) {
        pick_language(language);
        const std::string code = app->language();
        QStringList window_texts{app->menubar->actions()[0]->text(), app->convert_btn->text()};
        for (const char* key : {"source_label", "output_label", "lang_label", "file_btn", "folder_btn",
                                "browse_btn", "clear_btn", "ocr_check", "donate_btn"}) {
            QWidget* w = app->_widgets.at(key);
            if (auto* label = qobject_cast<QLabel*>(w)) {
                // A label takes no input itself: its mnemonic moves the focus to its buddy, so
                // without one the key would do nothing.
                EXPECT_NE(label->buddy(), nullptr) << key;
                window_texts << label->text();
            } else {
                window_texts << qobject_cast<QAbstractButton*>(w)->text();
            }
        }
        QStringList menu_entries;
        for (QAction* a : app->help_menu->actions())
            if (!a->isSeparator()) menu_entries << a->text();
        // The letters are compared within each group. The menu's own letters count while it is
        // open, so an entry may share one with a control of the window.
        for (const QStringList& scope : {window_texts, menu_entries}) {
            QSet<QChar> letters;
            for (const QString& text : scope) {
                const QChar letter = mnemonic_of(text);
                EXPECT_FALSE(letter.isNull()) << text.toStdString();
                EXPECT_FALSE(letters.contains(letter)) << code << ": " << text.toStdString();
                letters.insert(letter);
            }
        }
        EXPECT_EQ(shown(app->menubar->actions()[0]->text()), q(i18n::t(code, "help")));
        EXPECT_EQ(mnemonic_of(app->menubar->actions()[0]->text()), language == 0 ? 'h' : 'a');
    }
    // In the first text "S" is marked and the literal "&" doubled. For "Sa" the letter "s" is
    // already taken, so the mark moves on to "a".
    EXPECT_EQ(with_mnemonics({"Save & go", "Sa"}), QStringList({"&Save && go", "S&a"}));
    EXPECT_EQ(without_mnemonic("&Save && go"), "Save & go");
}

TEST_F(Window, KeysReachTheHelpMenuAndHowItWorks) {
    app->activateWindow();
    // Key presses and shortcuts need an active window, and activation can take a moment, so the
    // test waits before it sends the first one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
    QTest::keyClick(app.get(), Qt::Key_F10);
    EXPECT_EQ(app->menubar->activeAction(), app->help_menu->menuAction());
    ASSERT_TRUE(wait_until([&] { return app->help_menu->isVisible(); }));
    app->help_menu->close();
    // The menu has to be gone before the next step, or finding it visible would not show that
    // Alt+H opened it.
    ASSERT_TRUE(wait_until([&] { return !app->help_menu->isVisible(); }));

    // H is the letter marked in "Help" in the English window; in Spanish it would be A.
    QTest::keyClick(app.get(), Qt::Key_H, Qt::AltModifier);
    ASSERT_TRUE(wait_until([&] { return app->help_menu->isVisible(); }));
    app->help_menu->close();
    ASSERT_TRUE(wait_until([&] { return !app->help_menu->isVisible(); }));

    // Drops the boxes recorded so far, as the welcome is an "info" box too and exactly one is
    // expected from F1.
    dialogs->boxes.clear();
    QTest::keyClick(app.get(), Qt::Key_F1);
    const auto infos = dialogs->of_kind("info");
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].title, "How it works");
}

// Escape closes the credits window and answers No to a question.
TEST_F(Window, EscapeClosesEveryDialog) {
    app->help_menu->actions()[3]->trigger();
    auto* credits = app->findChild<QDialog*>("credits_window");
    ASSERT_NE(credits, nullptr);
    // The credits window does not block the test, so the key can be sent to it directly. The boxes
    // further down do block and need another way.
    QTest::keyClick(credits, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(app->findChild<QDialog*>("credits_window"), nullptr);

    for (const bool question : {true, false}) {
        // Queued before the box opens, because the call that shows it returns only after an
        // answer. The key is then sent from within the box's own event loop.
        QTimer::singleShot(0, [] {
            auto* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            QTest::keyClick(box, Qt::Key_Escape);
        });
        QtDialogs real;
        // First the question, where Escape has to count as No, then a plain notice, where closing
        // is enough.
        if (question)
            EXPECT_FALSE(real.ask_yes_no(app.get(), "t", "Open?", "a.pdf: roto"));
        else
            real.information(app.get(), "t", "info");
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// The licence and where the source is, in the About box and the credits of both
// languages; the credits list comes from the same lines as the package's copyright file.
TEST(Licence, AboutAndCreditsNameItAndTheSource) {
    for (const char* code : {"en", "es"}) {
        for (const std::string& text : {i18n::about_text(code), i18n::credits_text(code)}) {
            EXPECT_NE(text.find("AGPL"), std::string::npos) << text;
            EXPECT_NE(text.find(i18n::SOURCE_URL), std::string::npos) << text;
        }
        const std::string about = i18n::about_text(code);
        // Looks at the last line of the text, from the character after the final line end. rfind()
        // with position 0 can match only at the very start, so the result is 0 when the line
        // begins with the word and npos otherwise.
        EXPECT_EQ(
            about.substr(about.rfind('\n') + 1).rfind(code == std::string("en") ? "Support" : "Apoya", 0),
            0u);
    }
}

// ---------------------------------------------------------------- real boxes

TEST(RealDialogs, QuestionsShowTextVerbatimAndReportTheAnswer) {
    for (const auto button : {QMessageBox::Yes, QMessageBox::No}) {
        QString shown;
        // Starts with a value other than the expected one, so PlainText can only have come from
        // the box.
        Qt::TextFormat format = Qt::AutoText;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // Text and format are read before the click, since the box is finished once it has
            // been answered.
            shown = box->text();
            format = box->textFormat();
            box->button(button)->click();
        });
        QtDialogs dialogs;
        // A text that looks like HTML. As rich text it would lose its tags and show a bold name,
        // so file names have to go through the box as plain text.
        const bool yes = dialogs.ask_yes_no(nullptr, "t", "<b>a.md</b>\n\nOpen?");
        EXPECT_EQ(yes, button == QMessageBox::Yes);
        EXPECT_EQ(shown, "<b>a.md</b>\n\nOpen?");
        EXPECT_EQ(format, Qt::PlainText);
    }
}

}  // namespace

// The child process of Closing.DuringAConversionEndsTheProcessCleanly: the program's
// own window, closed by its close control as soon as OCR of the scan is under way.
int close_while_converting(const QString& source) {
    // Scripted dialogs keep the welcome from opening a real box, which would wait for an answer
    // that nobody gives.
    DocMarkdownApp window(std::make_unique<ScriptedDialogs>());
    window.show();
    window.source_var->setText(source);
    window.force_ocr_var->setChecked(true);
    QObject::connect(&window, &DocMarkdownApp::status_changed, &window, [&](const QString& s) {
        // The start of the text for page 2, in the core's Spanish. A report about the second page
        // shows that OCR is under way, with the rest of the 30 pages still to come.
        if (!s.startsWith(QString::fromUtf8("OCR p\u00e1gina 2/"))) return;
        // Closing is put off until the event loop is back in control, so the window is not closed
        // from inside the signal that it is still sending.
        QTimer::singleShot(0, &window, [&] {
            // The parent process looks for this line and fails without it. It goes to stderr,
            // which the parent reads and prints when a check fails.
            if (window.busy()) std::fputs("closed while busy\n", stderr);
            window.close();
        });
    });
    window._start_convert();
    // Returns when the last window has closed, with the value that main() makes the exit code. The
    // window is a local, so it is destroyed on the way out, while the application object still
    // exists.
    return QApplication::exec();
}

// The child process of Scaling.TheWindowFitsAScreenMadeSmallByTheScaleFactor: the free
// area of the screen and the window's frame, as "x y w h x y w h".
int report_geometry() {
    DocMarkdownApp window(std::make_unique<ScriptedDialogs>());
    window.show();
    // Lets pending layout and move events through, so the numbers describe the window as it
    // finally stands.
    QCoreApplication::processEvents();
    const QRect area = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    // The order and the single blanks between the numbers are what the parent test splits and
    // reads, so both sides have to change together.
    std::printf("%d %d %d %d %d %d %d %d\n", area.x(), area.y(), area.width(), area.height(), frame.x(),
                frame.y(), frame.width(), frame.height());
    return 0;
}

int main(int argc, char** argv) {
    // Has to come before the application object, which picks its platform when it is built. A
    // platform set from outside is kept, so the tests can also be run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets need this object, so it is built before the first test and lives until main()
    // returns.
    QApplication application(argc, argv);
    // The child modes are handled before googletest sees the arguments, so a child opens its own
    // window and runs no tests.
    if (argc == 3 && std::string(argv[1]) == "--close-while-converting")
        return close_while_converting(QString::fromLocal8Bit(argv[2]));
    if (argc == 2 && std::string(argv[1]) == "--report-geometry") return report_geometry();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
