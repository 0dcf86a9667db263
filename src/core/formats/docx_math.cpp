#include "core/formats/docx_math.h"

#include <cctype>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace tolvane {

namespace {

using pugi::xml_node;
using Symbols = std::map<std::string_view, std::string_view, std::less<>>;

// Operators Word draws large, by the character an m:nary names.
const Symbols NARY = {
    {"∑", "\\sum"},     {"∏", "\\prod"},     {"∐", "\\coprod"},   {"∫", "\\int"},      {"∬", "\\iint"},
    {"∭", "\\iiint"},   {"∮", "\\oint"},     {"∯", "\\oiint"},    {"∰", "\\oiiint"},   {"⋃", "\\bigcup"},
    {"⋂", "\\bigcap"},  {"⋁", "\\bigvee"},   {"⋀", "\\bigwedge"}, {"⨁", "\\bigoplus"}, {"⨂", "\\bigotimes"},
    {"⨀", "\\bigodot"}, {"⨄", "\\biguplus"},
};

// Accents by the command LaTeX has for them, with every character that stands for
// one: Word and pandoc write the combining form, the spacing form or plain ASCII.
const Symbols ACCENTS = [] {
    // clang-format off
    const std::pair<std::string_view, std::vector<std::string_view>> accents[] = {
        {"\\hat",   {"\u0302", "^", "\u02C6"}},
        {"\\tilde", {"\u0303", "~", "\u02DC"}},
        {"\\bar",   {"\u0304", "\u0305", "\u00AF", "\u203E"}},
        {"\\dot",   {"\u0307", "\u02D9"}},
        {"\\ddot",  {"\u0308"}},
        {"\\dddot", {"\u20DB"}},
        {"\\vec",   {"\u20D7"}},
        {"\\acute", {"\u0301", "\u00B4"}},
        {"\\grave", {"\u0300", "`"}},
        {"\\breve", {"\u0306"}},
        {"\\check", {"\u030C"}},
    };
    // clang-format on
    Symbols by_character;
    for (const auto& [command, characters] : accents)
        for (const std::string_view c : characters) by_character.emplace(c, command);
    return by_character;
}();

// Delimiters that need a command after \left and \right; an empty one is ".".
const Symbols DELIMITERS = {
    {"", "."},          {"{", "\\{"},      {"}", "\\}"},       {"⟨", "\\langle"},
    {"〈", "\\langle"}, {"⟩", "\\rangle"}, {"〉", "\\rangle"}, {"‖", "\\|"},
    {"⌊", "\\lfloor"},  {"⌋", "\\rfloor"}, {"⌈", "\\lceil"},   {"⌉", "\\rceil"},
};

// Names LaTeX sets upright as operators; Word writes them as plain runs.
const std::set<std::string_view, std::less<>> FUNCTIONS = {
    "sin",    "cos",    "tan",    "cot", "sec", "csc", "sinh", "cosh", "tanh", "coth",
    "arcsin", "arccos", "arctan", "log", "ln",  "lg",  "exp",  "det",  "dim",  "ker",
    "max",    "min",    "sup",    "inf", "lim", "gcd", "arg",  "deg",
};

std::string latex(const xml_node& node);

bool ends_with_control_word(std::string_view s) {
    std::size_t i = s.size();
    while (i > 0 && ((s[i - 1] >= 'a' && s[i - 1] <= 'z') || (s[i - 1] >= 'A' && s[i - 1] <= 'Z'))) --i;
    return i < s.size() && i > 0 && s[i - 1] == '\\';
}

// Appends a piece, keeping a control word ("\sum") apart from a letter that follows.
void append(std::string& out, std::string_view piece) {
    if (piece.empty()) return;
    const unsigned char first = static_cast<unsigned char>(piece.front());
    if (ends_with_control_word(out) && (std::isalpha(first) || first >= 0x80)) out += ' ';
    out += piece;
}

std::string children(const xml_node& node) {
    std::string out;
    for (const xml_node child : node.children()) append(out, latex(child));
    return out;
}

std::string arg(const xml_node& node, const char* name) { return children(node.child(name)); }

std::string braced(std::string_view s) { return "{" + std::string(s) + "}"; }

// A script's base: one character stands alone, anything longer is grouped.
std::string base(const std::string& s) {
    const unsigned char lead = s.empty() ? 0 : static_cast<unsigned char>(s.front());
    const std::size_t one = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return s.size() == one ? s : braced(s);
}

std::string script(std::string_view mark, const std::string& s) {
    return s.empty() ? "" : std::string(mark) + braced(s);
}

// The m:val of a property inside the element's <m:xxxPr>; `fallback` when the
// property is absent, the empty text when it is present without a value.
std::string property(const xml_node& node, const char* name, std::string_view fallback) {
    const std::string props = std::string(node.name()) + "Pr";
    const xml_node p = node.child(props.c_str()).child(name);
    if (!p) return std::string(fallback);
    return p.attribute("m:val").value();
}

bool flag(const xml_node& node, const char* name) {
    const std::string v = property(node, name, "0");
    return v.empty() || v == "1" || v == "on" || v == "true";
}

std::string_view lookup(const Symbols& table, std::string_view key, std::string_view fallback) {
    const auto it = table.find(key);
    return it == table.end() ? fallback : it->second;
}

// A run's text, with a backslash before each character LaTeX reserves; a backslash
// itself becomes a command.
std::string escaped_text(std::string_view text) {
    constexpr std::string_view RESERVED = "{}$#%&_";
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\backslash ";
            continue;
        }
        if (RESERVED.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string fraction(const xml_node& f) {
    const std::string num = arg(f, "m:num"), den = arg(f, "m:den");
    const std::string type = property(f, "m:type", "bar");
    if (type == "lin") return base(num) + "/" + base(den);
    if (type == "noBar") return "{" + num + " \\atop " + den + "}";
    return "\\frac" + braced(num) + braced(den);
}

std::string radical(const xml_node& rad) {
    const std::string degree = flag(rad, "m:degHide") ? "" : arg(rad, "m:deg");
    return "\\sqrt" + (degree.empty() ? "" : "[" + degree + "]") + braced(arg(rad, "m:e"));
}

std::string nary(const xml_node& n) {
    const std::string chr = property(n, "m:chr", "∫");
    std::string out(lookup(NARY, chr, chr));
    if (!flag(n, "m:subHide")) out += script("_", arg(n, "m:sub"));
    if (!flag(n, "m:supHide")) out += script("^", arg(n, "m:sup"));
    return out + braced(arg(n, "m:e"));
}

std::string delimiter(const std::string& chr) { return std::string(lookup(DELIMITERS, chr, chr)); }

std::string delimited(const xml_node& d) {
    const std::string separator = property(d, "m:sepChr", "|");
    // Appended piece by piece: a delimiter such as \langle must not run into a letter.
    std::string out = "\\left" + delimiter(property(d, "m:begChr", "("));
    bool first = true;
    for (const xml_node e : d.children("m:e")) {
        if (!first) append(out, separator);
        append(out, children(e));
        first = false;
    }
    return out + "\\right" + delimiter(property(d, "m:endChr", ")"));
}

// Lines between \begin and \end: matrix rows of cells, or the equations of an array.
std::string environment(std::string_view name, const std::vector<std::string>& lines) {
    const std::string env = braced(name);
    return "\\begin" + env + join(lines, " \\\\ ") + "\\end" + env;
}

std::string matrix(const xml_node& m) {
    std::vector<std::string> lines;
    for (const xml_node row : m.children("m:mr")) {
        std::vector<std::string> cells;
        for (const xml_node cell : row.children("m:e")) cells.push_back(children(cell));
        lines.push_back(join(cells, " & "));
    }
    return environment("matrix", lines);
}

std::string equation_array(const xml_node& array) {
    std::vector<std::string> lines;
    for (const xml_node e : array.children("m:e")) lines.push_back(children(e));
    return environment("aligned", lines);
}

std::string accent(const xml_node& acc) {
    const std::string chr = property(acc, "m:chr", "\u0302");
    const std::string_view command = lookup(ACCENTS, chr, "");
    const std::string e = braced(arg(acc, "m:e"));
    return command.empty() ? "\\overset" + braced(chr) + e : std::string(command) + e;
}

std::string group_character(const xml_node& g) {
    const std::string chr = property(g, "m:chr", "\u23DF");
    const bool top = property(g, "m:pos", "bot") == "top";
    const std::string e = braced(arg(g, "m:e"));
    if (chr == "\u23DF" && !top) return "\\underbrace" + e;
    if (chr == "\u23DE" && top) return "\\overbrace" + e;
    return (top ? "\\overset" : "\\underset") + braced(chr) + e;
}

// A limit under "lim", "max" and the like is the operator's subscript; under
// anything else the text is set beneath it.
std::string lower_limit(const xml_node& l) {
    const std::string e = arg(l, "m:e"), lim = arg(l, "m:lim");
    if (e.starts_with('\\') && FUNCTIONS.contains(std::string_view(e).substr(1))) return e + script("_", lim);
    return "\\underset" + braced(lim) + braced(e);
}

// "sin", "lim" and the like as LaTeX's upright operators; other text unchanged.
std::string operator_name(std::string text) { return FUNCTIONS.contains(text) ? "\\" + text : text; }

std::string function(const xml_node& f) {
    std::string name = arg(f, "m:fName");
    append(name, " ");
    append(name, arg(f, "m:e"));
    return name;
}

std::string structure(std::string_view name, const xml_node& node) {
    if (name == "f") return fraction(node);
    if (name == "sSub") return base(arg(node, "m:e")) + script("_", arg(node, "m:sub"));
    if (name == "sSup") return base(arg(node, "m:e")) + script("^", arg(node, "m:sup"));
    if (name == "sSubSup")
        return base(arg(node, "m:e")) + script("_", arg(node, "m:sub")) + script("^", arg(node, "m:sup"));
    if (name == "sPre")
        return "{}" + script("_", arg(node, "m:sub")) + script("^", arg(node, "m:sup")) +
               base(arg(node, "m:e"));
    if (name == "rad") return radical(node);
    if (name == "nary") return nary(node);
    if (name == "d") return delimited(node);
    if (name == "m") return matrix(node);
    if (name == "eqArr") return equation_array(node);
    if (name == "acc") return accent(node);
    if (name == "bar")
        return (property(node, "m:pos", "bot") == "top" ? "\\overline" : "\\underline") +
               braced(arg(node, "m:e"));
    if (name == "groupChr") return group_character(node);
    if (name == "limLow") return lower_limit(node);
    if (name == "limUpp") return "\\overset" + braced(arg(node, "m:lim")) + braced(arg(node, "m:e"));
    if (name == "func") return function(node);
    if (name == "borderBox") return "\\boxed" + braced(arg(node, "m:e"));
    return children(node);
}

std::string latex(const xml_node& node) {
    if (node.type() != pugi::node_element) return "";
    const std::string_view qualified = node.name();
    if (qualified == "m:t" || qualified == "w:t") return escaped_text(node.text().get());
    if (qualified.ends_with("Pr")) return "";  // properties hold no text
    if (qualified == "m:r") return operator_name(children(node));
    if (!qualified.starts_with("m:")) return children(node);
    return structure(qualified.substr(2), node);
}

}  // namespace

std::string omml_latex(const pugi::xml_node& math) { return latex(math); }

}  // namespace tolvane
