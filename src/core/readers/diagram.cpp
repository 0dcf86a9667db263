#include "core/readers/diagram.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>

#include "core/readers/opc.h"
#include "core/text.h"

namespace tolvane {

namespace {

using pugi::xml_node;

// Deeper than any diagram Office draws: a longer chain of connections is cut, so that
// the walk's recursion stays shallow (a cycle is cut by the points already seen).
constexpr int MAX_DEPTH = 32;

// The point's text: its paragraphs' runs, paragraphs joined by a space.
std::string point_text(const xml_node& pt) {
    std::string out;
    for (const xml_node p : child_named(pt, "t").children()) {
        if (local_name(p) != "p") continue;
        std::string para;
        for (const xml_node run : p.children()) {
            const std::string_view name = local_name(run);
            if (name == "r" || name == "fld") para += child_named(run, "t").text().get();
            if (name == "br") para += ' ';
        }
        const std::string_view kept = trim(para);
        if (kept.empty()) continue;
        if (!out.empty()) out += ' ';
        out += kept;
    }
    return out;
}

// Points that show as boxes of the diagram: nodes and an organisation chart's assistants.
bool shows_text(std::string_view type) { return type.empty() || type == "node" || type == "asst"; }

struct Model {
    std::vector<xml_node> listed;                                              // as the part lists them
    std::map<std::string, xml_node> points;                                    // by model id
    std::map<std::string, std::vector<std::pair<int, std::string>>> children;  // by parent id, with order
    std::string root;
};

Model model_of(const xml_node& data_model) {
    Model m;
    for (const xml_node pt : child_named(data_model, "ptLst").children()) {
        if (local_name(pt) != "pt") continue;
        const std::string id = pt.attribute("modelId").value();
        m.points.emplace(id, pt);
        m.listed.push_back(pt);
        if (std::string_view(pt.attribute("type").value()) == "doc" && m.root.empty()) m.root = id;
    }
    for (const xml_node cxn : child_named(data_model, "cxnLst").children()) {
        const std::string_view type = cxn.attribute("type").value();
        if (local_name(cxn) != "cxn" || !(type.empty() || type == "parOf")) continue;
        m.children[cxn.attribute("srcId").value()].emplace_back(std::atoi(cxn.attribute("srcOrd").value()),
                                                                cxn.attribute("destId").value());
    }
    for (auto& [parent, kids] : m.children) std::stable_sort(kids.begin(), kids.end());
    return m;
}

void walk(const Model& m, const std::string& id, int depth, std::set<std::string>& seen,
          std::vector<DiagramNode>& out) {
    const auto kids = m.children.find(id);
    if (kids == m.children.end() || depth > MAX_DEPTH) return;
    for (const auto& [order, child] : kids->second) {
        if (!seen.insert(child).second) continue;
        const auto pt = m.points.find(child);
        if (pt == m.points.end() || !shows_text(pt->second.attribute("type").value())) continue;
        std::string text = point_text(pt->second);
        if (!text.empty()) out.push_back({std::move(text), depth});
        walk(m, child, depth + 1, seen, out);
    }
}

}  // namespace

std::vector<DiagramNode> read_diagram(const xml_node& data_model) {
    const Model m = model_of(data_model);
    std::vector<DiagramNode> out;
    std::set<std::string> seen{m.root};
    if (!m.root.empty()) walk(m, m.root, 0, seen, out);
    // Without a hierarchy to follow, the nodes stand in the order the part lists them.
    if (out.empty())
        for (const xml_node& pt : m.listed)
            if (shows_text(pt.attribute("type").value()))
                if (std::string text = point_text(pt); !text.empty()) out.push_back({std::move(text), 0});
    return out;
}

}  // namespace tolvane
