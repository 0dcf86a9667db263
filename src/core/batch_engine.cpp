// The batch engine: puts the files of a batch into processing order, shares them out
// between shards, converts them on one or more threads and commits every outcome
// (list, errors, progress, report) in processing order, so that the result does not
// depend on how many threads did the work.
#include "core/batch_engine.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <numeric>
#include <optional>
#include <thread>

#include "core/converter.h"
#include "core/file_io.h"
#include "core/ocr_utils.h"
#include "core/paths.h"
#include "core/stop.h"
#include "core/text.h"
#include "core/work_pool.h"

namespace tolvane {

namespace {

struct PlannedFile {
    BatchFile file;
    std::vector<std::string> order_key;  // lower-cased components
    fs::path target_rel;
    fs::path out_dir;
    fs::path target;       // out_dir / target_rel
    std::size_t unit = 0;  // files of one unit are converted in order by one thread
    bool up_to_date = false;
};

enum class Status { converted, passed_over, up_to_date, failed };

struct Outcome {
    Status status = Status::passed_over;
    std::string kind;
    std::string message;
    double seconds = 0;
    std::vector<std::string> progress;  // held back when another thread converted it
    std::exception_ptr fatal;           // what the sequential run would have let escape
};

std::string lower_key(const fs::path& rel) { return to_lower(generic_utf8(rel)); }

std::vector<std::string> order_key(const fs::path& rel) {
    std::vector<std::string> key;
    for (const auto& part : rel) key.push_back(to_lower(path_to_utf8(part)));
    return key;
}

std::vector<PlannedFile> in_processing_order(std::vector<BatchFile> files, const fs::path& out_dir) {
    std::vector<PlannedFile> planned;
    for (BatchFile& file : files) {
        PlannedFile p;
        p.order_key = order_key(file.rel);
        p.target_rel = file.rel.parent_path() / path_from_utf8(replace_ext(file_name_utf8(file.rel), ".md"));
        p.out_dir = out_dir;
        p.target = out_dir / p.target_rel;
        p.file = std::move(file);
        planned.push_back(std::move(p));
    }
    std::stable_sort(planned.begin(), planned.end(),
                     [](const PlannedFile& a, const PlannedFile& b) { return a.order_key < b.order_key; });
    return planned;
}

class DisjointSets {
public:
    explicit DisjointSets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
    std::size_t find(std::size_t i) {
        while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
        return i;
    }
    void unite(std::size_t a, std::size_t b) {
        a = find(a), b = find(b);
        if (a != b) parent_[std::max(a, b)] = std::min(a, b);
    }

private:
    std::vector<std::size_t> parent_;
};

// Files whose outputs touch each other form one unit: the same target (informe.docx
// and informe.pdf), or a target that another file needs as a folder. Converting a unit
// in order on one thread, and in one shard, keeps the later writer the later file.
void assign_units(std::vector<PlannedFile>& files) {
    DisjointSets sets(files.size());
    std::map<std::string, std::size_t> first_with_target;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto [it, fresh] = first_with_target.emplace(lower_key(files[i].target_rel), i);
        if (!fresh) sets.unite(i, it->second);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (fs::path up = files[i].target_rel.parent_path(); !up.empty(); up = up.parent_path()) {
            const auto it = first_with_target.find(lower_key(up));
            if (it != first_with_target.end()) sets.unite(i, it->second);
        }
    }
    std::map<std::size_t, std::size_t> ordinal;
    for (std::size_t i = 0; i < files.size(); ++i)
        files[i].unit = ordinal.emplace(sets.find(i), ordinal.size()).first->second;
}

std::vector<PlannedFile> keep_shard(std::vector<PlannedFile> files, const BatchOptions& options) {
    if (options.shard_count <= 1) return files;
    if (options.shard < 1 || options.shard > options.shard_count)
        throw std::invalid_argument("La parte del lote debe ser K/N con 1 ≤ K ≤ N.");
    std::vector<PlannedFile> kept;
    for (PlannedFile& f : files)
        if ((f.unit + 1) % options.shard_count == options.shard % options.shard_count)
            kept.push_back(std::move(f));
    return kept;
}

std::optional<fs::file_time_type> modified(const fs::path& path) {
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return time;
}

// A target stays when it is newer than every source that writes it.
void mark_up_to_date(std::vector<PlannedFile>& files) {
    std::map<std::string, std::optional<fs::file_time_type>> newest_source;
    for (const PlannedFile& f : files) {
        const auto time = modified(f.file.path);
        auto [it, fresh] = newest_source.emplace(lower_key(f.target_rel), time);
        // A source whose time cannot be read is never older than its target.
        if (!fresh && it->second && (!time || *time > *it->second)) it->second = time;
    }
    for (PlannedFile& f : files) {
        const auto source = newest_source[lower_key(f.target_rel)];
        std::error_code ec;
        const auto target = fs::is_regular_file(f.target, ec) ? modified(f.target) : std::nullopt;
        f.up_to_date = source && target && *target > *source;
    }
}

Outcome convert_one(const PlannedFile& f, std::string_view ocr_mode, const ProgressCallback& progress,
                    const WorkOptions& pages) {
    stop_point();
    Outcome out;
    if (f.up_to_date) {
        out.status = Status::up_to_date;
        out.message = "El destino es más reciente que el origen.";
        return out;
    }
    if (!f.file.failure.empty()) {
        out.status = Status::failed;
        out.message = f.file.failure;
        return out;
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        const DetectedType detected = detect_path(f.file.path);
        out.kind = detected.kind;
        if (!CONVERTIBLE_KINDS.count(detected.kind)) {
            out.message = "Los archivos comprimidos dentro de un lote no se abren.";
        } else {
            create_own_folders(f.out_dir, f.target.parent_path());
            refuse_link(f.target);  // before the work, not only before the writing
            write_markdown(f.target,
                           convert_detected(f.file.path, detected, f.target, ocr_mode, progress, pages),
                           LinkPolicy::refuse);
            out.status = Status::converted;
        }
    } catch (const UnsupportedFormatError& e) {
        out.message = e.what();  // unrecognised files are simply not part of the batch
    } catch (const ConversionStopped&) {
        throw;  // the whole batch ends, not this file
    } catch (const std::exception& e) {
        out.status = Status::failed;
        out.message = e.what();
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return out;
}

// Converts on a worker thread, keeping the progress texts for the commit.
Outcome convert_held(const PlannedFile& f, std::string_view ocr_mode, bool with_progress,
                     const WorkOptions& pages) {
    std::vector<std::string> lines;
    ProgressCallback hold;
    if (with_progress) hold = [&lines](const std::string& msg) { lines.push_back(msg); };
    Outcome out;
    try {
        out = convert_one(f, ocr_mode, hold, pages);
    } catch (...) {
        out.fatal = std::current_exception();
    }
    out.progress = std::move(lines);
    return out;
}

const char* status_text(Status s) {
    switch (s) {
        case Status::converted: return "ok";
        case Status::failed: return "error";
        default: return "skipped";
    }
}

// Everything a batch hands back, taken in processing order.
class Committer {
public:
    Committer(std::size_t total, const fs::path& shown_root, const ProgressCallback& progress,
              const BatchOptions& options)
        : total_(std::to_string(total)), shown_root_(shown_root), progress_(progress), options_(options) {}

    void announce(std::size_t i, const PlannedFile& f) const {
        _report(progress_,
                "Lote carpeta " + std::to_string(i + 1) + "/" + total_ + ": " + display_path(f.file.rel));
    }

    void commit(const PlannedFile& f, const Outcome& out) {
        for (const std::string& line : out.progress) _report(progress_, line);
        if (out.fatal) std::rethrow_exception(out.fatal);
        if (out.status == Status::converted || out.status == Status::up_to_date) written_.push_back(f.target);
        if (out.status == Status::failed) errors_.push_back(display_path(f.file.rel) + ": " + out.message);
        if (options_.report)
            options_.report({shown_root_ / f.file.rel, f.target, out.kind, status_text(out.status),
                             out.message, out.seconds});
    }

    std::vector<fs::path> finish() {
        if (written_.empty())
            throw std::runtime_error("No se pudo convertir ningún archivo de la carpeta (" +
                                     no_file_detail() + ").");
        _report(progress_, "Lote terminado: " + std::to_string(written_.size()) + " archivo(s).");
        return std::move(written_);
    }

private:
    std::string no_file_detail() const {
        if (errors_.empty()) return "no había archivos soportados";
        const std::vector<std::string> first(errors_.begin(),
                                             errors_.begin() + std::min<std::size_t>(errors_.size(), 5));
        return join(first, "; ");
    }

    std::string total_;
    fs::path shown_root_;
    const ProgressCallback& progress_;
    const BatchOptions& options_;
    std::vector<fs::path> written_;
    std::vector<std::string> errors_;
};

std::vector<std::vector<std::size_t>> files_by_unit(const std::vector<PlannedFile>& files) {
    std::vector<std::vector<std::size_t>> units;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].unit >= units.size()) units.resize(files[i].unit + 1);
        units[files[i].unit].push_back(i);
    }
    std::erase_if(units, [](const auto& unit) { return unit.empty(); });
    return units;
}

// Files one after another on this thread, progress going out as it comes and a lone
// file's pages getting the threads; or units of files on `jobs` threads, each file's
// progress held back until its turn comes.
void run_files(const std::vector<PlannedFile>& files, std::string_view ocr_mode,
               const ProgressCallback& progress, const BatchOptions& options, Committer& committer) {
    const unsigned jobs = _batch_threads(options.jobs);
    const bool in_turn = jobs <= 1 || files.size() <= 1;
    const WorkOptions pages{in_turn ? jobs : 1, options.stop};
    const auto make_worker = [&] {
        return [&](std::size_t i) {
            return in_turn ? convert_one(files[i], ocr_mode, progress, pages)
                           : convert_held(files[i], ocr_mode, static_cast<bool>(progress), pages);
        };
    };
    run_ordered(
        files.size(), {in_turn ? 1 : jobs, options.stop}, make_worker,
        [&](std::size_t i, const Outcome& out) { committer.commit(files[i], out); },
        [&](std::size_t i) { committer.announce(i, files[i]); },
        in_turn ? std::vector<std::vector<std::size_t>>{} : files_by_unit(files));
}

}  // namespace

unsigned _batch_threads(unsigned jobs) {
    if (jobs != 0) return jobs;
    return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<fs::path> _run_batch(std::vector<BatchFile> files, const fs::path& out_dir,
                                 const fs::path& shown_root, std::string_view ocr_mode,
                                 const ProgressCallback& progress, const BatchOptions& options) {
    std::vector<PlannedFile> planned = in_processing_order(std::move(files), out_dir);
    assign_units(planned);
    planned = keep_shard(std::move(planned), options);
    if (options.skip_existing) mark_up_to_date(planned);
    Committer committer(planned.size(), shown_root, progress, options);
    run_files(planned, ocr_mode, progress, options, committer);
    return committer.finish();
}

std::string batch_report_json(const BatchFileReport& record) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("source"), w.String(display_path(record.source));
    w.Key("target"), w.String(display_path(record.target));
    w.Key("kind");
    if (record.kind.empty())
        w.Null();
    else
        w.String(record.kind);
    w.Key("status"), w.String(record.status);
    w.Key("message"), w.String(record.message);
    w.Key("seconds"), w.Double(record.seconds);
    w.EndObject();
    return {buffer.GetString(), buffer.GetSize()};
}

}  // namespace tolvane
