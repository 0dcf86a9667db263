/*
 * Turns gumbo subtrees for formulas, drawings and select boxes into plain strings. For a formula,
 * mathml_formula takes the first non-blank source of three: the alttext attribute, a TeX
 * annotation found by a depth-first search, and last the recursive reading that Linear builds from
 * the element names. svg_text and selected_options walk down to the nodes that matter, gather
 * their text in document order and join it. The tree is not changed, and a depth counter handed
 * down through Linear, tex_annotation and collect_svg_text stops them past MAX_DEPTH.
 */
#include "core/gfm/html_foreign.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace tolvane::gfm {

namespace {

// Formulas nested deeper than this are read as their plain text, so that hostile
// markup cannot exhaust the stack.
constexpr int MAX_DEPTH = 100;

bool is_element(const GumboNode* n) { return n->type == GUMBO_NODE_ELEMENT; }
// The three kinds share the v.text member of gumbo's node union, so v.text.text may be read once
// this holds.
bool is_text(const GumboNode* n) {
    return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA;
}

// Precondition: n is an element, since v.element is read without a check.
std::vector<const GumboNode*> children(const GumboNode* n) {
    std::vector<const GumboNode*> out;
    const GumboVector& kids = n->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) out.push_back(static_cast<const GumboNode*>(kids.data[i]));
    return out;
}

std::vector<const GumboNode*> child_elements(const GumboNode* n) {
    std::vector<const GumboNode*> out;
    for (const GumboNode* k : children(n))
        if (is_element(k)) out.push_back(k);
    return out;
}

// An attribute written without a value gives an empty view, an absent one nullopt. The view points
// into the parse tree and must not outlive it.
std::optional<std::string_view> attr(const GumboNode* n, const char* name) {
    const GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, name);
    if (!a) return std::nullopt;
    return std::string_view(a->value);
}

// MathML and SVG elements mostly parse as unknown tags; their name is in the source.
std::string name_of(const GumboNode* n) {
    if (n->v.element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(n->v.element.tag);
    // gumbo_tag_from_original_text cuts the raw tag down to its name, say m:mfrac, and the prefix
    // up to the colon is dropped below to leave mfrac. The null check covers an element that has
    // no source text.
    GumboStringPiece piece = n->v.element.original_tag;
    gumbo_tag_from_original_text(&piece);
    std::string name = to_lower(std::string_view(piece.data ? piece.data : "", piece.length));
    const std::size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string plain_text(const GumboNode* n) {
    if (is_text(n)) return n->v.text.text;
    if (!is_element(n)) return {};
    std::string out;
    for (const GumboNode* k : children(n)) out += plain_text(k);
    return out;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9'); }

// Pieces joined as they are, except that a word must not run into the next one
// ("sin" "x" reads "sin x", not "sinx").
void append_piece(std::string& out, std::string_view piece) {
    if (piece.empty()) return;
    // "x" before "2" reads "x 2", while "2" before "x" stays "2x".
    if (!out.empty() && is_ascii_letter(out.back()) && is_ascii_alnum(piece.front())) out += ' ';
    out += piece;
}

// Invisible operators (function application, invisible times, separator and plus)
// only tell screen readers how the formula reads.
std::string operator_text(std::string_view text) {
    // An operator made of an invisible mark alone ends up empty, and append_piece then drops it.
    std::string out = collapse_ws(text);
    for (const std::string_view invisible : {"\u2061", "\u2062", "\u2063", "\u2064"})
        out = replace_all(out, invisible, "");
    // A bare brace would open or close a LaTeX group instead of being shown.
    if (out == "{" || out == "}") return "\\" + out;
    return out;
}

std::optional<std::string> accent_command(std::string_view mark) {
    // Marks are compared whole, so one of two characters finds no row and under_over writes it as
    // a script.
    static const std::pair<std::string_view, std::string_view> accents[] = {
        {"^", "\\hat"},
        {"\u02c6", "\\hat"},
        {"\u0302", "\\hat"},
        {"~", "\\tilde"},
        {"\u02dc", "\\tilde"},
        // clang-format off
        {"\u00af", "\\bar"}, {"\u203e", "\\overline"}, {"_", "\\overline"}, {"\u2192", "\\vec"},
        {"\u02d9", "\\dot"}, {"\u00a8", "\\ddot"}, {"\u02c7", "\\check"}, {"\u00b4", "\\acute"},
        {"`", "\\grave"}, {"\u02d8", "\\breve"}, {"\u23de", "\\overbrace"}, {"\u23df", "\\underbrace"},
    };
    // clang-format on
    for (const auto& [symbol, command] : accents)
        if (mark == symbol) return std::string(command);
    return std::nullopt;
}

// Recursive reader of one formula. of() picks the notation by element name, and the helpers call
// back into it for the operands with a higher depth, so nesting counts against MAX_DEPTH.
class Linear {
public:
    std::string of(const GumboNode* n, int depth) {
        if (is_text(n)) return collapse_ws(n->v.text.text);
        if (!is_element(n)) return {};
        if (depth > MAX_DEPTH) return collapse_ws(plain_text(n));
        const std::string name = name_of(n);
        const std::vector<const GumboNode*> args = child_elements(n);
        // A missing operand becomes an empty group: a fraction with the single child a reads
        // \frac{a}{} and keeps the two arguments the command takes.
        const auto arg = [&](std::size_t i) { return i < args.size() ? group(args[i], depth) : "{}"; };
        if (name == "mi" || name == "mn" || name == "mtext" || name == "ms")
            return collapse_ws(plain_text(n));
        if (name == "mo") return operator_text(plain_text(n));
        if (name == "mspace") return " ";
        if (name == "mphantom" || name == "annotation" || name == "annotation-xml" || name == "none" ||
            name == "mprescripts")
            return {};
        if (name == "mglyph") return std::string(attr(n, "alt").value_or(""));
        if (name == "mfrac") return "\\frac" + arg(0) + arg(1);
        // All children together form the radicand, so the node is read as a row and not through
        // its first operand.
        if (name == "msqrt") return "\\sqrt{" + row(n, depth) + "}";
        // The markup has the radicand first and the index second, LaTeX the other way round: x and
        // 3 give \sqrt[3]{x}.
        if (name == "mroot")
            return "\\sqrt[" + (args.size() > 1 ? of(args[1], depth + 1) : "") + "]" + arg(0);
        if (name == "msub") return base(args, depth) + "_" + arg(1);
        if (name == "msup") return base(args, depth) + "^" + arg(1);
        if (name == "msubsup") return base(args, depth) + "_" + arg(1) + "^" + arg(2);
        if (name == "munder") return under_over(args, depth, "\\underbrace", "_");
        if (name == "mover") return under_over(args, depth, "\\overbrace", "^");
        if (name == "munderover") return base(args, depth) + "_" + arg(1) + "^" + arg(2);
        if (name == "mfenced") return fenced(n, args, depth);
        if (name == "mtable") return table(args, depth);
        // The first child is the formula as displayed; the children after it are passed over.
        if (name == "semantics" || name == "maction")
            return args.empty() ? std::string() : of(args[0], depth + 1);
        // mrow, the math element itself and unknown names land here, so an unsupported element
        // still gives its content.
        return row(n, depth);
    }

private:
    std::string row(const GumboNode* n, int depth) {
        std::string out;
        for (const GumboNode* k : children(n)) append_piece(out, of(k, depth + 1));
        return out;
    }

    // A script's operand in braces, as LaTeX groups it.
    std::string group(const GumboNode* n, int depth) { return "{" + of(n, depth + 1) + "}"; }

    std::string base(const std::vector<const GumboNode*>& args, int depth) {
        if (args.empty()) return "{}";
        // x and \sum stay bare. "ab" becomes {ab}, since a script would otherwise attach to b
        // alone, and \frac{a}{b} contains braces, so it is grouped as a whole.
        const std::string text = of(args[0], depth + 1);
        // One character or one command needs no braces: x^{2}, \sum_{i}.
        const bool single =
            !text.empty() && (cp_offset(text, 1) == text.size() ||
                              (text[0] == '\\' && text.find_first_of(" {}^_", 1) == std::string::npos));
        return single ? text : "{" + text + "}";
    }

    // An accent mark over or under its base reads as the accent's command.
    std::string under_over(const std::vector<const GumboNode*>& args, int depth, std::string_view brace,
                           std::string_view script) {
        // An operator in second place may be an accent; an identifier or number there is a limit
        // or label and goes out as a script.
        if (args.size() > 1 && name_of(args[1]) == "mo") {
            if (const auto command = accent_command(collapse_ws(plain_text(args[1])))) {
                if (*command == "\\overbrace" || *command == "\\underbrace")
                    return std::string(brace) + group(args[0], depth);
                return *command + group(args[0], depth);
            }
        }
        return base(args, depth) + std::string(script) + (args.size() > 1 ? group(args[1], depth) : "{}");
    }

    std::string fenced(const GumboNode* n, const std::vector<const GumboNode*>& args, int depth) {
        const std::string open(attr(n, "open").value_or("("));
        const std::string close(attr(n, "close").value_or(")"));
        std::string separators;
        // An empty attribute leaves the list empty, and the items then stand side by side.
        for (const char c : attr(n, "separators").value_or(","))
            if (c != ' ') separators += c;
        std::string out = open;
        for (std::size_t i = 0; i < args.size(); ++i) {
            // The last separator repeats when there are too few: ";," with a, b, c, d uses the
            // indexes 0, 1, 1 and gives a;b,c,d.
            if (i && !separators.empty()) out += separators[std::min(i - 1, separators.size() - 1)];
            out += of(args[i], depth + 1);
        }
        return out + close;
    }

    std::string table(const std::vector<const GumboNode*>& rows, int depth) {
        std::vector<std::string> lines;
        for (const GumboNode* tr : rows) {
            std::vector<std::string> cells;
            const bool labelled = name_of(tr) == "mlabeledtr";
            // Two levels deeper, for the row and the cell, because the row is stepped over without
            // a call to of().
            for (const GumboNode* td : child_elements(tr)) cells.push_back(of(td, depth + 2));
            if (labelled && !cells.empty()) cells.erase(cells.begin());  // the equation number
            lines.push_back(join(cells, " & "));
        }
        return "\\begin{matrix} " + join(lines, " \\\\ ") + " \\end{matrix}";
    }
};

// A TeX annotation of the formula, as converters from LaTeX leave it.
std::optional<std::string> tex_annotation(const GumboNode* n, int depth) {
    if (!is_element(n) || depth > MAX_DEPTH) return std::nullopt;
    if (name_of(n) == "annotation") {
        // A lower-case substring match, so application/x-tex and LaTeX both count. An annotation
        // in another encoding is passed over and the search goes on.
        const std::string encoding = to_lower(attr(n, "encoding").value_or(""));
        if (encoding.find("tex") != std::string::npos) return plain_text(n);
    }
    for (const GumboNode* k : child_elements(n))
        if (auto found = tex_annotation(k, depth + 1)) return found;
    return std::nullopt;
}

void collect_svg_text(const GumboNode* n, std::vector<std::string>& out, int depth) {
    if (!is_element(n) || depth > MAX_DEPTH) return;
    const std::string name = name_of(n);
    if (name == "title" || name == "desc" || name == "style" || name == "script" || name == "metadata")
        return;
    if (name == "text" || name == "foreignobject") {
        // The subtree is read as one piece and not searched further, so the tspan parts of a text
        // element stay together.
        std::string text = collapse_ws(plain_text(n));
        if (!text.empty()) out.push_back(std::move(text));
        return;
    }
    for (const GumboNode* k : child_elements(n)) collect_svg_text(k, out, depth + 1);
}

void collect_options(const GumboNode* n, std::vector<const GumboNode*>& out) {
    for (const GumboNode* k : child_elements(n)) {
        if (k->v.element.tag == GUMBO_TAG_OPTION)
            out.push_back(k);
        else if (k->v.element.tag == GUMBO_TAG_OPTGROUP)
            collect_options(k, out);
    }
}

std::string option_text(const GumboNode* option) {
    std::string text = collapse_ws(plain_text(option));
    return text.empty() ? collapse_ws(attr(option, "label").value_or("")) : text;
}

}  // namespace

std::string mathml_formula(const GumboNode* math) {
    // Both sources must be non-blank to win; a blank alttext would otherwise hide a formula that
    // the elements still spell out.
    if (const auto alt = attr(math, "alttext"); alt && !is_blank(*alt)) return collapse_ws(*alt);
    if (const auto tex = tex_annotation(math, 0); tex && !is_blank(*tex)) return collapse_ws(*tex);
    return collapse_ws(Linear().of(math, 0));
}

bool is_display_math(const GumboNode* math) {
    return to_lower(attr(math, "display").value_or("")) == "block" ||
           to_lower(attr(math, "mode").value_or("")) == "display";
}

std::string svg_text(const GumboNode* svg) {
    std::vector<std::string> texts;
    for (const GumboNode* k : child_elements(svg)) collect_svg_text(k, texts, 1);
    return join(texts, " ");
}

std::string selected_options(const GumboNode* select) {
    std::vector<const GumboNode*> options;
    collect_options(select, options);
    std::vector<std::string> shown;
    // Presence decides, whatever value the attribute has.
    for (const GumboNode* option : options)
        if (attr(option, "selected")) shown.push_back(option_text(option));
    // A list box with nothing selected shows no choice, so size="4" can give an empty string where
    // a drop-down gives its first option. atol returns 0 for text that is no number, which leaves
    // a drop-down.
    const bool list_box =
        attr(select, "multiple") || std::atol(std::string(attr(select, "size").value_or("1")).c_str()) > 1;
    if (shown.empty() && !list_box && !options.empty()) shown.push_back(option_text(options.front()));
    return join(shown, ", ");
}

}  // namespace tolvane::gfm
