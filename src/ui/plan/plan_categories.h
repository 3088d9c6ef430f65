#pragma once

#include "core/timeline/timeline_item.h"

namespace vesk {

// How the plan screen draws a category: its two-character label (a string-table key), its symbol
// and its colour (the category's sRGB triple as "#rrggbb").
struct CategoryLook {
    const char* label;
    const char* symbol;
    const char* color;
};

inline CategoryLook categoryLook(TimelineCategory category)
{
    switch (category) {
    case TimelineCategory::deepWork: return {"深度", "brain.head.profile", "#5c8ff0"};
    case TimelineCategory::communication: return {"协作", "bubble.left.and.bubble.right", "#f5a624"};
    case TimelineCategory::routine: return {"日常", "list.bullet", "#4fc2b5"};
    case TimelineCategory::review: return {"整理", "doc.text.magnifyingglass", "#b085f5"};
    }
    return {"日常", "list.bullet", "#4fc2b5"};
}

} // namespace vesk
