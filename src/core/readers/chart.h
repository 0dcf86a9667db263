// Chart parts (DrawingML c:chartSpace, as PowerPoint, Word and LibreOffice write them,
// and OpenDocument chart:chart): the titles a chart shows and the values its series keep
// cached, so that a converter can write a chart as text without recomputing anything.
#pragma once
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace tolvane {

struct ChartSeries {
    std::string name;
    std::vector<std::string> values;  // by point index; empty where nothing is cached
};

struct ChartData {
    std::string title;
    std::string category_title;             // the category axis' own title
    std::vector<std::string> value_titles;  // titles of the other axes
    std::vector<std::string> categories;    // by point index, outer levels first
    std::vector<ChartSeries> series;
};

// Reads the chart under `chart_space`; elements are matched by local name, whatever
// prefix the producer chose.
ChartData read_chart(const pugi::xml_node& chart_space);

// Reads an OpenDocument chart (chart:chart) from the table of values it carries
// ("local-table"), by the cell ranges its series and category axis name.
ChartData read_odf_chart(const pugi::xml_node& chart);

}  // namespace tolvane
