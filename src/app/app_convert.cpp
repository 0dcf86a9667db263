// Choosing source and output, and running one conversion at a time on a worker
// thread while the window stays responsive.
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <exception>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "app/post_box.h"
#include "core/ocr_utils.h"
#include "core/paths.h"
#include "core/text.h"
#include "i18n/i18n.h"

namespace tolvane {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

std::string trimmed(const QLineEdit* entry) { return std::string(trim(entry->text().toStdString())); }

// Beside an archive, a folder named after it; beside any other file, its .md twin.
std::string default_output_for(const QString& picked) {
    const fs::path path = path_from_utf8(picked.toStdString());
    const std::string name = file_name_utf8(path);
    const StemExt parts = split_ext(name);
    const std::string out_name =
        to_lower(parts.ext) == ".zip" ? parts.stem + "_markdown" : replace_ext(name, ".md");
    return display_path(path.parent_path() / path_from_utf8(out_name));
}

QString native(const QString& path) { return qs(display_path(path_from_utf8(path.toStdString()))); }

bool names_folder_output(const std::string& source) {
    if (source.empty()) return false;
    std::error_code ec;
    return fs::is_directory(path_from_utf8(source), ec) || to_lower(source).ends_with(".zip");
}

}  // namespace

void DocMarkdownApp::_pick_file() {
    const auto picked = dialogs_->open_file(this, ui_text("pick_file"), i18n::file_types(lang));
    if (picked) take_file_source(*picked);
}

void DocMarkdownApp::_pick_folder() {
    const auto picked = dialogs_->choose_folder(this, ui_text("pick_folder"));
    if (picked) take_folder_source(*picked);
}

void DocMarkdownApp::open_source(const QString& path) {
    std::error_code ec;
    if (fs::is_directory(path_from_utf8(path.toStdString()), ec))
        take_folder_source(path);
    else
        take_file_source(path);
}

void DocMarkdownApp::take_file_source(const QString& path) {
    source_var->setText(path);
    out_var->setText(qs(default_output_for(path)));
    set_status(ui_text("status_ready"));
}

void DocMarkdownApp::take_folder_source(const QString& path) {
    source_var->setText(path);
    out_var->setText(qs(display_path(path_from_utf8(path.toStdString()) / "_markdown")));
    set_status(ui_text("status_folder_ready"));
}

void DocMarkdownApp::_pick_out() {
    if (names_folder_output(trimmed(source_var))) {
        if (auto folder = dialogs_->choose_folder(this, ui_text("pick_out_folder")))
            out_var->setText(native(*folder));
        return;
    }
    std::string current = trimmed(out_var);
    if (current.empty()) current = "output.md";
    const FileFilters filters{{i18n::t(lang, "ft_markdown"), "*.md"},
                              {i18n::t(lang, "ft_all"), i18n::ALL_FILES_PATTERN}};
    const auto chosen = dialogs_->save_file(this, ui_text("save_markdown"),
                                            qs(file_name_utf8(path_from_utf8(current))), filters, "md");
    if (chosen) out_var->setText(native(*chosen));
}

void DocMarkdownApp::_clear() {
    if (_busy) {
        // Once asked, the worker ends at its next page or file; the button waits with it.
        stop_ = true;
        clear_button()->setEnabled(false);
        return;
    }
    source_var->clear();
    out_var->clear();
    force_ocr_var->setChecked(false);
    set_status(ui_text("status_idle"));
}

void DocMarkdownApp::_start_convert() {
    if (_busy) return;
    Request request{trimmed(source_var), std::nullopt, force_ocr_var->isChecked() ? "always" : "auto"};
    if (std::string out = trimmed(out_var); !out.empty()) request.output = std::move(out);
    if (request.source.empty()) {
        dialogs_->warning(this, ui_text("missing_source_title"), ui_text("missing_source_body"));
        return;
    }
    _busy = true;
    running_ = request;
    stop_ = false;
    convert_btn->setEnabled(false);
    clear_button()->setText(ui_text("stop"));
    progress->setRange(0, 0);
    set_status(ui_text("status_converting"));
    try {
        worker_ = std::thread(&DocMarkdownApp::_convert_worker, posts_, std::move(request), &stop_);
    } catch (const std::system_error& e) {
        _on_error(qs(e.what()));
    }
}

// Runs on the worker thread: it touches nothing of the window and reports only
// through posted calls, so the window thread sees progress, then one outcome.
void DocMarkdownApp::_convert_worker(std::shared_ptr<PostBox> box, Request request, const StopFlag* stop) {
    const ProgressCallback report = [box](const std::string& message) {
        box->post([text = qs(message)](DocMarkdownApp& app) { app.set_status(text); });
    };
    BatchOptions options;
    options.stop = stop;
    try {
        ConvertOutput result =
            convert_to_markdown(request.source, request.output, request.ocr_mode, report, options);
        box->post([result = std::move(result)](DocMarkdownApp& app) { app._on_success(result); });
    } catch (const ConversionStopped&) {
        box->post([](DocMarkdownApp& app) { app._on_stopped(); });
    } catch (const std::exception& e) {
        box->post([text = qs(e.what())](DocMarkdownApp& app) { app._on_error(text); });
    } catch (...) {
        box->post([](DocMarkdownApp& app) { app._on_error(QString()); });
    }
}

// The worker has posted its outcome as its last act, so joining it is immediate.
void DocMarkdownApp::set_idle() {
    if (worker_.joinable()) worker_.join();
    _busy = false;
    progress->setRange(0, 1);
    progress->setValue(0);
    convert_btn->setEnabled(true);
    clear_button()->setText(ui_text("clear"));
    clear_button()->setEnabled(true);
}

void DocMarkdownApp::stop_worker() {
    if (!worker_.joinable()) return;
    stop_ = true;
    worker_.join();
    release_ocr_engines();
}

void DocMarkdownApp::closeEvent(QCloseEvent* event) {
    if (_busy) {
        hide();
        stop_worker();
        // The outcome it posted on its way out is of no use to a closed window.
        posts_->close();
        set_idle();
    }
    event->accept();
}

void DocMarkdownApp::_on_success(const ConvertOutput& result) {
    set_idle();
    fs::path to_open;
    QString message;
    if (const auto* paths = std::get_if<std::vector<fs::path>>(&result)) {
        // The batch's own root, where the next Convert writes into the same tree again.
        to_open = batch_output_folder(running_.source, running_.output);
        const i18n::NamedValues values{{"count", std::to_string(paths->size())},
                                       {"folder", display_path(to_open)}};
        out_var->setText(qs(display_path(to_open)));
        set_status(qs(i18n::t(lang, "status_done_many", values)));
        message = qs(i18n::t(lang, "done_many", values));
    } else {
        const fs::path& path = std::get<fs::path>(result);
        to_open = path.parent_path();
        const i18n::NamedValues values{{"path", display_path(path)}};
        out_var->setText(qs(display_path(path)));
        set_status(qs(i18n::t(lang, "status_done_one", values)));
        message = qs(i18n::t(lang, "done_one", values));
    }
    if (dialogs_->ask_yes_no(this, ui_text("done_title"), message))
        dialogs_->open_url(QUrl::fromLocalFile(qs(path_to_utf8(to_open))));
}

// Nothing to ask: the user stopped it, and the core left no unfinished file behind.
void DocMarkdownApp::_on_stopped() {
    set_idle();
    set_status(ui_text("status_stopped"));
}

void DocMarkdownApp::_on_error(const QString& message) {
    set_idle();
    set_status(ui_text("status_error"));
    dialogs_->error(this, ui_text("error"), message);
}

}  // namespace tolvane
