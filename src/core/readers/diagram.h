// SmartArt diagram data (the dgm:dataModel part Office writes for each diagram): the
// texts of its nodes in the order the diagram shows them, each with its depth in the
// diagram's hierarchy, so that a converter can write a diagram as a nested list.
#pragma once
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace tolvane {

struct DiagramNode {
    std::string text;
    int depth = 0;  // 0 for the diagram's top level
};

// Reads the diagram under `data_model`; elements are matched by local name. Nodes without
// text are left out, their children keeping their own depth.
std::vector<DiagramNode> read_diagram(const pugi::xml_node& data_model);

}  // namespace tolvane
