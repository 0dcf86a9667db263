#include "core/readers/bidi.h"

#include <fribidi.h>

namespace tolvane::bidi {

bool right_to_left(char32_t cp) {
    return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF);
}

bool control(char32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

std::vector<std::size_t> reading_order(const std::vector<char32_t>& shown) {
    std::vector<FriBidiChar> text(shown.begin(), shown.end());
    std::size_t rtl = 0, ltr = 0;
    for (const FriBidiChar ch : text) {
        const FriBidiCharType type = fribidi_get_bidi_type(ch);
        rtl += FRIBIDI_IS_RTL(type) && FRIBIDI_IS_STRONG(type);
        ltr += !FRIBIDI_IS_RTL(type) && FRIBIDI_IS_STRONG(type) && FRIBIDI_IS_LETTER(type);
    }
    FriBidiParType base = rtl >= ltr ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    // Laying out display order as if it were reading order reverses the right-to-left
    // runs (and the numbers inside them back again): the display order of display order
    // is the reading order.
    std::vector<FriBidiStrIndex> from(text.size());
    std::vector<std::size_t> order(text.size());
    const auto n = static_cast<FriBidiStrIndex>(text.size());
    if (text.empty() || fribidi_log2vis(text.data(), n, &base, nullptr, nullptr, from.data(), nullptr) == 0) {
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        return order;
    }
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::size_t>(from[i]);
    return order;
}

}  // namespace tolvane::bidi
