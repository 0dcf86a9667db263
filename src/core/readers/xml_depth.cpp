#include "core/readers/xml_depth.h"

#include <stdexcept>
#include <string>

namespace tolvane {

void check_xml_depth(const pugi::xml_node& root, std::string_view what) {
    // Walked without recursion, since the tree is not yet known to be shallow.
    std::size_t depth = 1;  // of `n` below `root`
    pugi::xml_node n = root.first_child();
    while (n) {
        if (n.type() == pugi::node_element && depth > XML_MAX_DEPTH)
            throw std::runtime_error("El XML de " + std::string(what) + " anida más de " +
                                     std::to_string(XML_MAX_DEPTH) + " elementos.");
        if (n.first_child()) {
            n = n.first_child();
            ++depth;
            continue;
        }
        while (!n.next_sibling() && depth > 1) {
            n = n.parent();
            --depth;
        }
        n = n.next_sibling();
    }
}

}  // namespace tolvane
