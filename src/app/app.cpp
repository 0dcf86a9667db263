// Construction, layout and language switching of the main window.
#include "app/app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <filesystem>

#include "app/elided_label.h"
#include "app/mnemonics.h"
#include "app/post_box.h"
#include "app/settings.h"
#include "core/paths.h"
#include "core/text.h"
#include "i18n/i18n.h"

namespace tolvane {

namespace {

QFont ui_font(int points, bool bold = false) {
    QFont font("Segoe UI", points);
    font.setBold(bold);
    return font;
}

QLabel* plain_label(QWidget* parent, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// Width of n average digits, the usual measure of a field "n characters wide".
int chars_wide(const QWidget* w, int n) { return w->fontMetrics().horizontalAdvance(QLatin1Char('0')) * n; }

void set_widget_text(QWidget* w, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(text);
    }
}

// The reason for a failure without the library's own preamble ("filesystem error:
// cannot create directories: …"), which only repeats the path in English.
std::string failure_reason(const std::exception& e) {
    if (const auto* fs_error = dynamic_cast<const std::filesystem::filesystem_error*>(&e))
        return fs_error->code().message();
    return e.what();
}

// The width the layout was drawn for; narrower screens get less.
constexpr int DESIGN_WIDTH = 740;

int floor_div(int a, int b) {
    const int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

QString window_title() {
    return QString::fromUtf8(i18n::APP_NAME) + QString::fromUtf8(" \u2014 ") +
           QString::fromUtf8(i18n::APP_AUTHOR_BRAND);
}

DocMarkdownApp::DocMarkdownApp(std::unique_ptr<Dialogs> dialogs, QWidget* parent)
    : QMainWindow(parent),
      lang(load_language()),
      dialogs_(std::move(dialogs)),
      posts_(std::make_shared<PostBox>(this)) {
    setWindowTitle(window_title());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor("#f3f4f6"));
    setPalette(pal);
    setAutoFillBackground(true);
    _build_menu();
    _build_ui();
    _apply_language();
    // F10 reaches the menu bar on every desktop, as it does on Windows.
    connect(new QShortcut(QKeySequence(Qt::Key_F10), this), &QShortcut::activated, this,
            [this] { menubar->setActiveAction(help_menu->menuAction()); });
    fit_to_screen();
    _center();
    QTimer::singleShot(0, this, [this] {
        fit_to_screen();
        _center();
    });
    QTimer::singleShot(120, this, &DocMarkdownApp::_show_welcome);
}

DocMarkdownApp::~DocMarkdownApp() {
    stop_worker();
    posts_->close();
}

QString DocMarkdownApp::status_text() const { return status_var->text(); }

QString DocMarkdownApp::ui_text(const char* key) const { return QString::fromStdString(i18n::t(lang, key)); }

QPushButton* DocMarkdownApp::clear_button() const {
    return qobject_cast<QPushButton*>(_widgets.at("clear_btn"));
}

void DocMarkdownApp::set_status(const QString& text) {
    own_status_.reset();
    status_var->set_full_text(text);
    emit status_changed(text);
}

void DocMarkdownApp::show_status(std::string key, i18n::NamedValues values) {
    set_status(QString::fromStdString(i18n::t(lang, key, values)));
    own_status_ = OwnStatus{std::move(key), std::move(values)};
}

QString DocMarkdownApp::_lang_label(std::string_view code) {
    const std::string norm = i18n::normalize_lang(code);
    for (const auto& option : i18n::LANG_OPTIONS)
        if (option.code == norm) return QString::fromUtf8(option.label.data(), option.label.size());
    const auto& first = i18n::LANG_OPTIONS.front().label;
    return QString::fromUtf8(first.data(), first.size());
}

std::string DocMarkdownApp::_lang_code_from_label(const QString& label) {
    const std::string wanted = label.toStdString();
    for (const auto& option : i18n::LANG_OPTIONS)
        if (option.label == wanted) return std::string(option.code);
    return i18n::DEFAULT_LANG;
}

QPoint DocMarkdownApp::_center_position(const QRect& area, int w, int h) {
    return {area.x() + floor_div(area.width() - w, 2), area.y() + floor_div(area.height() - h, 2)};
}

// The frame (title bar and borders) counts: a window's position is its frame's.
void DocMarkdownApp::_center() {
    if (layout()) layout()->activate();
    const QSize frame = frameGeometry().size();
    move(_center_position(screen()->availableGeometry(), frame.width(), frame.height()));
}

// As wide as the design's 740 pixels and as tall as the content then needs, frame
// included within the space the screen leaves free, whatever the scale factor makes of
// its pixels. The frame is known only once the window is shown, so this runs again then.
void DocMarkdownApp::fit_to_screen() {
    if (layout()) layout()->activate();
    const QSize area = screen()->availableGeometry().size() - (frameGeometry().size() - size());
    const QSize least = minimumSizeHint().boundedTo(area);
    setMinimumSize(least);
    const int w = std::min(area.width(), std::max(DESIGN_WIDTH, least.width()));
    const int content = _root->hasHeightForWidth() ? _root->heightForWidth(w) : _root->sizeHint().height();
    const int h = menuBar()->sizeHint().height() + content;
    resize(w, std::min(area.height(), std::max(h, least.height())));
}

void DocMarkdownApp::_build_menu() {
    menubar = menuBar();
    help_menu = new QMenu(this);
    _fill_menus();
}

void DocMarkdownApp::_fill_menus() {
    const QStringList entries = with_mnemonics(
        {ui_text("donate_menu"), ui_text("how_menu"), ui_text("credits_menu"), ui_text("about_menu")});
    help_menu->clear();
    help_menu->addAction(entries[0], this, &DocMarkdownApp::_open_paypal);
    help_menu->addSeparator();
    help_menu->addAction(entries[1], this, &DocMarkdownApp::_show_how_it_works)
        ->setShortcut(QKeySequence::HelpContents);
    help_menu->addAction(entries[2], this, &DocMarkdownApp::_show_credits);
    help_menu->addAction(entries[3], this, &DocMarkdownApp::_show_about);
    help_menu->setTitle(ui_text("help"));
    menubar->clear();
    menubar->addMenu(help_menu);
}

QWidget* DocMarkdownApp::_build_header() {
    auto* header = new QWidget(_root);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* name = plain_label(header, ui_font(16, true));
    name->setText(QString::fromUtf8(i18n::APP_NAME));
    row->addWidget(name);
    row->addStretch(1);
    row->addWidget(_named("lang_label", plain_label(header, font())));
    row->addSpacing(6);
    lang_var = new QComboBox(header);
    for (const auto& option : i18n::LANG_OPTIONS)
        lang_var->addItem(QString::fromUtf8(option.label.data(), option.label.size()));
    lang_var->setMinimumContentsLength(12);
    lang_var->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lang_var->setCurrentText(_lang_label(lang));
    connect(lang_var, &QComboBox::activated, this, [this] { _on_language_change(); });
    row->addWidget(_named("lang_combo", lang_var));
    qobject_cast<QLabel*>(_widgets.at("lang_label"))->setBuddy(lang_var);
    return header;
}

// A form row: a label 14 characters wide, then an entry that takes the spare width;
// the caller appends its buttons to the returned layout.
QHBoxLayout* DocMarkdownApp::_form_row(QWidget* frame, const char* label_name, QLineEdit*& entry) {
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(0);
    auto* label = plain_label(frame, font());
    label->setFixedWidth(chars_wide(label, 14));
    entry = new QLineEdit(frame);
    label->setBuddy(entry);
    row->addWidget(_named(label_name, label));
    row->addWidget(entry, 1);
    row->addSpacing(8);
    return row;
}

// `widget`, registered under `key` for the texts each language sets.
QWidget* DocMarkdownApp::_named(const char* key, QWidget* widget) {
    _widgets[key] = widget;
    return widget;
}

// A button of `frame` that runs `slot`; `key`, when given, names it for the texts each
// language sets.
QPushButton* DocMarkdownApp::_button(QWidget* frame, const char* key, void (DocMarkdownApp::*slot)()) {
    auto* button = new QPushButton(frame);
    if (key != nullptr) _named(key, button);
    connect(button, &QPushButton::clicked, this, slot);
    return button;
}

QWidget* DocMarkdownApp::_build_source_row() {
    auto* frame = new QWidget(_root);
    QHBoxLayout* row = _form_row(frame, "source_label", source_var);
    connect(source_var, &QLineEdit::editingFinished, this, [this] {
        if (!report_missing_source(source_var->text()) && own_status_ &&
            own_status_->key == "status_not_found")
            show_status("status_ready");
    });
    row->addWidget(_button(frame, "file_btn", &DocMarkdownApp::_pick_file));
    row->addSpacing(4);
    row->addWidget(_button(frame, "folder_btn", &DocMarkdownApp::_pick_folder));
    return frame;
}

QWidget* DocMarkdownApp::_build_output_row() {
    auto* frame = new QWidget(_root);
    QHBoxLayout* row = _form_row(frame, "output_label", out_var);
    row->addWidget(_button(frame, "browse_btn", &DocMarkdownApp::_pick_out));
    return frame;
}

QWidget* DocMarkdownApp::_build_actions_row() {
    auto* frame = new QWidget(_root);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    convert_btn = _button(frame, nullptr, &DocMarkdownApp::_start_convert);
    row->addWidget(convert_btn);
    row->addSpacing(8);
    row->addWidget(_button(frame, "clear_btn", &DocMarkdownApp::_clear));
    row->addStretch(1);
    row->addWidget(_button(frame, "donate_btn", &DocMarkdownApp::_open_paypal));
    return frame;
}

// Gaps between rows are the sums of the space each row keeps above and below itself.
void DocMarkdownApp::_build_ui() {
    _root = new QWidget(this);
    setCentralWidget(_root);
    auto* col = new QVBoxLayout(_root);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(0);
    if (QStyleFactory::keys().contains("windowsvista", Qt::CaseInsensitive))
        QApplication::setStyle("windowsvista");

    col->addWidget(_build_header());
    col->addSpacing(8);
    col->addWidget(_named("made_by", plain_label(_root, ui_font(9))), 0, Qt::AlignLeft);
    col->addSpacing(8);
    auto* how = plain_label(_root, ui_font(9));
    how->setWordWrap(true);
    how->setMaximumWidth(680);
    how->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    col->addWidget(_named("how", how));
    col->addSpacing(12 + 8);
    col->addWidget(_build_source_row());
    col->addSpacing(8 + 8);
    col->addWidget(_build_output_row());
    col->addSpacing(8);
    col->addWidget(_named("url_hint", plain_label(_root, ui_font(8))), 0, Qt::AlignLeft);
    col->addSpacing(8);
    force_ocr_var = new QCheckBox(_root);
    col->addWidget(_named("ocr_check", force_ocr_var), 0, Qt::AlignLeft);
    col->addSpacing(16);
    col->addWidget(_build_actions_row());
    col->addSpacing(8 + 8);
    progress = new QProgressBar(_root);
    progress->setTextVisible(false);
    progress->setRange(0, 1);
    progress->setValue(0);
    col->addWidget(progress);
    col->addSpacing(4 + 8);
    status_var = new ElidedLabel(_root);
    status_var->setFont(ui_font(9));
    // The whole row, so that a long text is cut at the window's edge and not beyond it.
    col->addWidget(status_var);
    col->addStretch(1);
}

// The menu bar's Help first, so that it keeps the letter people expect of it.
void DocMarkdownApp::label_controls() {
    static constexpr std::pair<const char*, const char*> CONTROLS[] = {
        {"source_label", "source"}, {"output_label", "output"}, {"file_btn", "file"},
        {"folder_btn", "folder"},   {"browse_btn", "browse"},   {"ocr_check", "force_ocr"},
        {"donate_btn", "donate"},   {"lang_label", "language"},
    };
    QStringList texts{ui_text("help"), ui_text("convert"), ui_text(clear_key_)};
    for (const auto& control : CONTROLS) texts << ui_text(control.second);
    const QStringList marked = with_mnemonics(texts);
    help_menu->setTitle(marked[0]);
    convert_btn->setText(marked[1]);
    clear_button()->setText(marked[2]);
    for (size_t i = 0; i < std::size(CONTROLS); ++i)
        set_widget_text(_widgets.at(CONTROLS[i].first), marked[i + 3]);
}

void DocMarkdownApp::set_clear_key(const char* key) {
    clear_key_ = key;
    label_controls();
}

void DocMarkdownApp::_apply_language() {
    set_widget_text(_widgets.at("how"), ui_text("how_it_works"));
    set_widget_text(_widgets.at("url_hint"), ui_text("url_hint"));
    set_widget_text(
        _widgets.at("made_by"),
        QString::fromStdString(i18n::t(
            lang, "made_by", {{"brand", i18n::APP_AUTHOR_BRAND}, {"author", i18n::APP_AUTHOR_NAME}})));
    _fill_menus();
    label_controls();
    load_qt_texts();
    // The window's own status texts follow the language; the core's stay as they came.
    if (own_status_) {
        OwnStatus again = *own_status_;
        show_status(std::move(again.key), std::move(again.values));
    } else if (trim(status_var->text().toStdString()).empty())
        show_status("status_idle");
}

void DocMarkdownApp::_on_language_change() {
    const std::string code = _lang_code_from_label(lang_var->currentText());
    if (code == lang) return;
    lang = code;
    std::optional<QString> failure;
    try {
        save_language(lang);
    } catch (const std::exception& e) {
        failure = QString::fromStdString(
            i18n::t(lang, "language_not_saved",
                    {{"path", display_path(settings_location())}, {"reason", failure_reason(e)}}));
    }
    _apply_language();
    // The window keeps the new language for this session even when it cannot be saved.
    if (failure) dialogs_->warning(this, ui_text("error"), *failure);
}

// Qt's own texts (the buttons of message boxes, the file dialogs) follow the window's
// language. English is built into Qt; a missing translation leaves it in place.
void DocMarkdownApp::load_qt_texts() {
    QCoreApplication::removeTranslator(&qt_texts_);
    if (lang == i18n::DEFAULT_LANG) return;
    if (qt_texts_.load(QString::fromStdString("qtbase_" + lang),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qt_texts_);
}

}  // namespace tolvane
