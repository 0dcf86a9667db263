// Files that cannot be read without a password: PDFs with a user password, Office
// documents encrypted into an OLE container, encrypted archive members. Each ends in
// one Spanish message naming the file; a batch records it and goes on.
#include <gtest/gtest.h>
#include <zip.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/converter.h"
#include "core/errors.h"
#include "support/office_writer.h"
#include "support/ole_writer.h"
#include "support/pdf_fixture.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

using test::TempDir;

// Tests compare this text in full, so the converter's wording and this copy must change together.
// Callers pass a bare file name, because the message must not show the folder.
std::string protected_message(const std::string& name) {
    return "«" + name + "» está protegido con contraseña y no se puede leer sin ella.";
}

// The page carries real text, so it can be read without OCR. The owner-password test searches the
// Markdown for the opening words of this sentence.
fs::path text_pdf(const fs::path& path) {
    test::PdfPage page;
    page.width = 500;
    page.texts.push_back({"Cuentas del trimestre con texto de sobra para leerlas.", 20, 40, 12});
    return test::write_pdf(path, std::vector<test::PdfPage>{page});
}

// Encrypts the named members of an existing archive with AES and a password.
fs::path lock_members(const fs::path& path, const std::set<std::string>& locked) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), 0, &err);
    if (!za) throw std::runtime_error("zip_open failed");
    for (const std::string& name : locked) {
        // zip_name_locate gives -1 for a name the archive lacks. The sign is tested first, so that
        // value never reaches the cast to an unsigned index.
        const zip_int64_t index = zip_name_locate(za, name.c_str(), 0);
        if (index < 0 ||
            zip_file_set_encryption(za, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "clave") < 0)
            throw std::runtime_error("cannot encrypt " + name);
    }
    // libzip only records the changes above and rewrites the archive while closing, so a failed
    // write shows up in this result.
    if (zip_close(za) < 0) throw std::runtime_error("zip_close failed");
    return path;
}

TEST(Protected, PdfWithAUserPasswordIsNeverTakenForAScan) {
    for (const char* mode : {"auto", "always", "never"}) {
        // Each mode gets its own folder and a newly written PDF, so no mode meets a file already
        // encrypted or a result left by the one before.
        TempDir dir;
        const fs::path pdf = text_pdf(dir / "cuentas.pdf");
        test::encrypt_pdf(pdf, "abre", "dueño");
        test::Progress progress;
        EXPECT_EQ(test::error_of([&] { convert_to_markdown(pdf.string(), {}, mode, progress.callback()); }),
                  protected_message("cuentas.pdf"))
            << mode;
        // Even with "always" the progress may not mention OCR: the password has to be noticed
        // before any page is treated as a scan.
        for (const std::string& line : progress.messages)
            EXPECT_EQ(line.find("OCR"), std::string::npos) << mode << ": " << line;
        EXPECT_FALSE(fs::exists(dir / "cuentas.md"));
    }
}

TEST(Protected, PdfWithOnlyAnOwnerPasswordConvertsAsUsual) {
    TempDir dir;
    const fs::path pdf = text_pdf(dir / "restringido.pdf");
    // With an empty user password a PDF opens without asking; the owner password only governs
    // permissions, so the conversion must succeed.
    test::encrypt_pdf(pdf, "", "dueño");
    // The result is a variant. A single document yields one path, and std::get throws if it holds
    // anything else, which fails the test.
    const auto out = std::get<fs::path>(convert_to_markdown(pdf.string()));
    EXPECT_NE(test::read_file(out).find("Cuentas del trimestre"), std::string::npos);
}

TEST(Protected, EncryptedOfficeDocumentsAndArchiveMembersSayTheSame) {
    TempDir dir;
    // Office's container for a password-protected workbook: the encryption header and
    // the encrypted package, whatever the name says.
    const fs::path xlsx = test::write_ole(
        dir / "nóminas.xlsx",
        {{"EncryptionInfo", std::string(64, '\x04')}, {"EncryptedPackage", std::string(512, '\x5A')}});
    // Here the container stays an ordinary zip whose member names can be listed; only the main
    // document part is locked.
    const fs::path docx =
        lock_members(test::write_docx(dir / "acta.docx", {.body = test::w_p(test::w_r("Orden del día"))}),
                     {"word/document.xml"});
    // The message names the document the user chose, so for the second file it is acta.docx and
    // not word/document.xml.
    for (const fs::path& file : {xlsx, docx})
        EXPECT_EQ(test::error_of([&] { convert_to_markdown(file.string()); }),
                  protected_message(file.filename().string()));
}

TEST(Protected, ABatchRecordsTheLockedMemberAndGoesOn) {
    TempDir dir;
    const fs::path zip = lock_members(
        test::write_zip(dir / "lote.zip",
                        {{"abierto.txt", "Se lee sin clave."}, {"privado/secreto.txt", "No se lee."}}),
        {"privado/secreto.txt"});
    std::vector<BatchFileReport> reports;
    BatchOptions options;
    options.report = [&](const BatchFileReport& r) { reports.push_back(r); };
    const auto written = convert_zip(zip, dir / "out", "auto", {}, options);
    EXPECT_EQ(written, std::vector<fs::path>{dir / "out" / "abierto.md"});
    // An ASSERT, because the lines below index reports[1] and would read past the end if a report
    // were absent.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].status, "error");
    // The report names the member without its folder: privado/secreto.txt appears as secreto.txt.
    EXPECT_EQ(reports[1].message, protected_message("secreto.txt"));
    EXPECT_FALSE(fs::exists(dir / "out" / "privado" / "secreto.md"));

    const fs::path only_locked =
        lock_members(test::write_zip(dir / "cerrado.zip", {{"secreto.txt", "No se lee."}}), {"secreto.txt"});
    // When no member can be converted the batch itself throws, and the member's own message is
    // nested in parentheses inside the general one.
    EXPECT_EQ(test::error_of([&] { convert_zip(only_locked, dir / "out2"); }),
              "No se pudo convertir ningún archivo de la carpeta (secreto.txt: " +
                  protected_message("secreto.txt") + ").");
}

}  // namespace
}  // namespace tolvane
