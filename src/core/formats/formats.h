// The dispatch from a detected kind to its converter, and the converter contract.
#pragma once
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/detect.h"
#include "core/markdown_out.h"
#include "core/work_pool.h"

namespace tolvane {

namespace fs = std::filesystem;

// A converter reads `path` (an existing regular file of its kind) and returns the
// result; it never writes the Markdown file. It may place extracted files in
// assets_dir_for(md_path). Its first act is one progress message.
using Converter = ConversionResult (*)(const fs::path& path, const fs::path& md_path,
                                       std::string_view ocr_mode, const ProgressCallback& progress);

// Kind -> converter. Every single-file kind has an entry; a null entry is a kind
// whose converter is not part of this build yet.
extern const std::map<std::string, Converter, std::less<>> DISPATCH;
// The kinds that convert as single files: exactly the keys of DISPATCH.
extern const std::set<std::string, std::less<>> CONVERTIBLE_KINDS;

void _report(const ProgressCallback& progress, const std::string& msg);

// `work` reaches the converters that work page by page (PDF).
ConversionResult convert_detected(const fs::path& path, const DetectedType& detected, const fs::path& md_path,
                                  std::string_view ocr_mode = "auto", const ProgressCallback& progress = {},
                                  const WorkOptions& work = {});

ConversionResult _convert_txt(const fs::path& path, const fs::path& md_path, std::string_view ocr_mode,
                              const ProgressCallback& progress);

}  // namespace tolvane
