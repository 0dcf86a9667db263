// Small PDF and image fixtures made in test code with MuPDF's PDF writer and Leptonica,
// and documents typeset by pdflatex as papers and letters are made.
#pragma once
#include <leptonica/allheaders.h>
#include <mupdf/pdf.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/paths.h"
#include "engines/pdf/mupdf.h"

namespace tolvane::test {

namespace fs = std::filesystem;

struct PdfText {
    std::string text;
    float x = 20, y = 40, size = 12;
    std::string font = "Helvetica";  // a base-14 name ("Helvetica-Bold", "Courier"…) or a font file
    // `text` in reading order, each glyph drawn to the left of the one before from `x`
    // on, as HTML-to-PDF engines write right-to-left lines; bidi controls take no room.
    bool right_to_left = false;
};
// A straight stroke from (x0, y0) to (x1, y1), as tables draw their rules.
struct PdfRule {
    float x0, y0, x1, y1;
};
// A picture: RGB samples of `cols`×`rows` pixels (a small coloured square when empty)
// drawn on the rectangle at (x, y).
struct PdfPicture {
    std::vector<unsigned char> rgb;
    int cols = 0, rows = 0;
    float x = 20, y = 20, width = 100, height = 100;
};
struct PdfPage {
    std::vector<PdfText> texts;
    std::vector<PdfPicture> pictures;
    std::vector<PdfRule> rules;
    float width = 300, height = 200;
};
struct PdfSpec {
    std::vector<PdfPage> pages;
    std::string title, author;
};

namespace detail {

// A base-14 font by name, or the font in the file `name` names (a path holds a slash).
inline fz_font* load_font(fz_context* c, const std::string& name) {
    return name.find('/') == std::string::npos ? fz_new_base14_font(c, name.c_str())
                                               : fz_new_font_from_file(c, nullptr, name.c_str(), 0, 0);
}

inline bool bidi_control(int cp) {
    return cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

inline void show_right_to_left(fz_context* c, fz_text* text, fz_font* font, const PdfText& t) {
    float x = t.x;
    for (std::size_t i = 0; i < t.text.size();) {
        int cp = 0;
        i += static_cast<std::size_t>(fz_chartorune(&cp, t.text.c_str() + i));
        const int gid = fz_encode_character(c, font, cp);
        x -= bidi_control(cp) ? 0 : fz_advance_glyph(c, font, gid, 0) * t.size;
        fz_show_glyph(c, text, font, fz_make_matrix(t.size, 0, 0, -t.size, x, t.y), gid, cp, 0, 1,
                      FZ_BIDI_RTL, FZ_LANG_UNSET);
    }
}

inline fz_pixmap* picture_pixmap(fz_context* c, const PdfPicture& p) {
    const int cols = p.rgb.empty() ? 16 : p.cols, rows = p.rgb.empty() ? 16 : p.rows;
    fz_pixmap* pix = fz_new_pixmap(c, fz_device_rgb(c), cols, rows, nullptr, 0);
    unsigned char* s = fz_pixmap_samples(c, pix);
    for (int i = 0; i < cols * rows * 3; ++i)
        s[i] = p.rgb.empty() ? static_cast<unsigned char>(i * 7) : p.rgb[static_cast<std::size_t>(i)];
    return pix;
}

inline void draw_page(fz_context* c, fz_document_writer* wri, const PdfPage& page) {
    fz_device* dev = fz_begin_page(c, wri, fz_make_rect(0, 0, page.width, page.height));
    const float black[1] = {0};
    for (const PdfText& t : page.texts) {
        fz_font* font = load_font(c, t.font);
        fz_text* text = fz_new_text(c);
        if (t.right_to_left)
            show_right_to_left(c, text, font, t);
        else
            fz_show_string(c, text, font, fz_make_matrix(t.size, 0, 0, -t.size, t.x, t.y), t.text.c_str(), 0,
                           0, FZ_BIDI_LTR, FZ_LANG_UNSET);
        fz_fill_text(c, dev, text, fz_identity, fz_device_gray(c), black, 1, fz_default_color_params);
        fz_drop_text(c, text);
        fz_drop_font(c, font);
    }
    for (const PdfRule& r : page.rules) {
        fz_path* path = fz_new_path(c);
        fz_moveto(c, path, r.x0, r.y0);
        fz_lineto(c, path, r.x1, r.y1);
        fz_stroke_path(c, dev, path, &fz_default_stroke_state, fz_identity, fz_device_gray(c), black, 1,
                       fz_default_color_params);
        fz_drop_path(c, path);
    }
    for (const PdfPicture& p : page.pictures) {
        fz_pixmap* pix = picture_pixmap(c, p);
        fz_image* image = fz_new_image_from_pixmap(c, pix, nullptr);
        fz_fill_image(c, dev, image, fz_make_matrix(p.width, 0, 0, p.height, p.x, p.y), 1,
                      fz_default_color_params);
        fz_drop_image(c, image);
        fz_drop_pixmap(c, pix);
    }
    fz_end_page(c, wri);
}

inline void set_info(fz_context* c, const fs::path& path, const PdfSpec& spec) {
    const std::string name = path_to_utf8(path), tmp = name + ".tmp";
    pdf_document* doc = pdf_open_document(c, name.c_str());
    pdf_obj* info = pdf_add_new_dict(c, doc, 2);
    pdf_dict_put(c, pdf_trailer(c, doc), PDF_NAME(Info), info);
    if (!spec.title.empty()) pdf_dict_put_text_string(c, info, PDF_NAME(Title), spec.title.c_str());
    if (!spec.author.empty()) pdf_dict_put_text_string(c, info, PDF_NAME(Author), spec.author.c_str());
    pdf_drop_obj(c, info);
    pdf_write_options opts = pdf_default_write_options;
    pdf_save_document(c, doc, tmp.c_str(), &opts);
    fz_drop_document(c, &doc->super);
}

}  // namespace detail

// The width `text` takes set in `font` at `size` points, to lay out lines that must
// just fill a column.
inline float text_width(const std::string& text, float size, const std::string& font = "Helvetica") {
    const mupdf::Context ctx;
    fz_context* c = ctx.get();
    return mupdf::guarded(c, [&] {
        fz_font* f = detail::load_font(c, font);
        float width = 0;
        for (std::size_t i = 0; i < text.size();) {
            int cp = 0;
            i += static_cast<std::size_t>(fz_chartorune(&cp, text.c_str() + i));
            width += fz_advance_glyph(c, f, fz_encode_character(c, f, cp), 0) * size;
        }
        fz_drop_font(c, f);
        return width;
    });
}

inline fs::path write_pdf(const fs::path& path, const PdfSpec& spec) {
    const mupdf::Context ctx;
    fz_context* c = ctx.get();
    const std::string name = path_to_utf8(path);
    mupdf::guarded(c, [&] {
        fz_document_writer* wri = fz_new_document_writer(c, name.c_str(), "pdf", nullptr);
        for (const PdfPage& page : spec.pages) detail::draw_page(c, wri, page);
        fz_close_document_writer(c, wri);
        fz_drop_document_writer(c, wri);
    });
    if (!spec.title.empty() || !spec.author.empty()) {
        mupdf::guarded(c, [&] { detail::set_info(c, path, spec); });
        fs::rename(name + ".tmp", path);
    }
    return path;
}

inline fs::path write_pdf(const fs::path& path, const std::vector<PdfPage>& pages) {
    PdfSpec spec;
    spec.pages = pages;
    return write_pdf(path, spec);
}

// Adds a URI link annotation over `area` of page `page` (from 0) of an existing PDF.
inline void add_link(const fs::path& path, int page, fz_rect area, const std::string& uri) {
    const mupdf::Context ctx;
    fz_context* c = ctx.get();
    const std::string name = path_to_utf8(path), tmp = name + ".tmp";
    mupdf::guarded(c, [&] {
        pdf_document* doc = pdf_open_document(c, name.c_str());
        pdf_page* p = pdf_load_page(c, doc, page);
        fz_drop_link(c, pdf_create_link(c, p, area, uri.c_str()));
        pdf_write_options opts = pdf_default_write_options;
        pdf_save_document(c, doc, tmp.c_str(), &opts);
        fz_drop_page(c, &p->super);
        fz_drop_document(c, &doc->super);
    });
    fs::rename(tmp, path);
}

// Saves an existing PDF again encrypted with AES-256: `user` must be given to open it
// (none when empty); `owner` guards the permissions, which forbid printing and copying.
inline void encrypt_pdf(const fs::path& path, const std::string& user, const std::string& owner) {
    const mupdf::Context ctx;
    fz_context* c = ctx.get();
    const std::string name = path_to_utf8(path), tmp = name + ".tmp";
    mupdf::guarded(c, [&] {
        pdf_document* doc = pdf_open_document(c, name.c_str());
        pdf_write_options opts = pdf_default_write_options;
        opts.do_encrypt = PDF_ENCRYPT_AES_256;
        opts.permissions = ~(PDF_PERM_PRINT | PDF_PERM_COPY | PDF_PERM_PRINT_HQ);
        fz_strlcpy(opts.upwd_utf8, user.c_str(), sizeof opts.upwd_utf8);
        fz_strlcpy(opts.opwd_utf8, owner.c_str(), sizeof opts.opwd_utf8);
        pdf_save_document(c, doc, tmp.c_str(), &opts);
        fz_drop_document(c, &doc->super);
    });
    fs::rename(tmp, path);
}

// One page of `pdf` rendered at `dpi`, with or without an alpha channel.
class Rendered {
public:
    Rendered(const fs::path& pdf, int page, float dpi, bool alpha) {
        const std::string name = path_to_utf8(pdf);
        fz_context* c = ctx_.get();
        pix_ = mupdf::guarded(c, [&] {
            fz_document* doc = &pdf_open_document(c, name.c_str())->super;
            fz_pixmap* pix = fz_new_pixmap_from_page_number(c, doc, page, fz_scale(dpi / 72, dpi / 72),
                                                            fz_device_rgb(c), alpha ? 1 : 0);
            fz_drop_document(c, doc);
            return pix;
        });
    }
    ~Rendered() { fz_drop_pixmap(ctx_.get(), pix_); }
    fz_pixmap* pixmap() const { return pix_; }
    // The samples as packed RGB (the raster must have been rendered without alpha).
    PdfPicture picture(float x, float y, float width, float height) const {
        fz_context* c = ctx_.get();
        PdfPicture p{{}, fz_pixmap_width(c, pix_), fz_pixmap_height(c, pix_), x, y, width, height};
        const unsigned char* s = fz_pixmap_samples(c, pix_);
        const int stride = static_cast<int>(fz_pixmap_stride(c, pix_));
        for (int row = 0; row < p.rows; ++row)
            p.rgb.insert(p.rgb.end(), s + row * stride, s + row * stride + p.cols * 3);
        return p;
    }
    void save_png(const fs::path& path) const {
        const std::string name = path_to_utf8(path);
        fz_context* c = ctx_.get();
        mupdf::guarded(c, [&] { fz_save_pixmap_as_png(c, pix_, name.c_str()); });
    }

private:
    mupdf::Context ctx_;
    fz_pixmap* pix_ = nullptr;
};

// A PDF whose pages carry `texts` (one text per page, "" for a blank page) in large type.
inline fs::path write_text_pages(const fs::path& path, const std::vector<std::string>& texts,
                                 float size = 24) {
    std::vector<PdfPage> pages;
    for (const std::string& t : texts) {
        PdfPage page;
        page.width = 420;
        page.height = 100;
        if (!t.empty()) page.texts.push_back({t, 15, 55, size});
        pages.push_back(page);
    }
    return write_pdf(path, pages);
}

// A scan: each page of `source` rendered at 150 dpi and placed as the only content.
inline fs::path write_scanned_pdf(const fs::path& path, const fs::path& source, int pages) {
    std::vector<PdfPage> scanned;
    for (int i = 0; i < pages; ++i) {
        PdfPage page;
        page.width = 420;
        page.height = 100;
        page.pictures.push_back(Rendered(source, i, 150.0f, false).picture(0, 0, 420, 100));
        scanned.push_back(page);
    }
    return write_pdf(path, scanned);
}

// Whether pdflatex can be run here.
inline bool have_pdflatex() { return std::system("command -v pdflatex >/dev/null 2>&1") == 0; }

// The PDF pdflatex makes in `folder` of the LaTeX source `tex`, run twice so that contents
// pages and references are filled in; an empty path when it made none.
inline fs::path typeset(const fs::path& folder, const std::string& tex) {
    std::ofstream(folder / "doc.tex", std::ios::binary) << tex;
    const std::string run =
        "cd '" + folder.string() + "' && pdflatex -interaction=batchmode doc.tex >/dev/null 2>&1";
    const int status = std::system((run + " && " + run).c_str());
    return status == 0 && fs::exists(folder / "doc.pdf") ? folder / "doc.pdf" : fs::path();
}

}  // namespace tolvane::test
