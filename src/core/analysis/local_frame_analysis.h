#pragma once

#include "core/capture/capture_frame.h"
#include "core/capture/window_title_parser.h"
#include "core/vision/vlm_analysis.h"

#include <optional>

namespace vesk {

// Local stand-ins for a model answer: what a frame gets when the model gave nothing useful, or
// when the screen can be understood without asking it. Pure; any thread.
class LocalFrameAnalysis {
public:
    LocalFrameAnalysis() = delete;

    // Reasoning texts of an analysis built from the window-title parse.
    static const QString lowQualityReasoning;   // a useless model answer was replaced
    static const QString failedCallReasoning;   // no model answer came
    // Reasoning of the frames understood without the model: the window title's structured parse,
    // and (as a prefix) the idle screens and system tools.
    static const QString titleParseReasoning;
    static const QString sceneTagReasoningPrefix;
    // Reasoning of an application fallback that had no model answer to keep.
    static const QString appFallbackReasoning;

    // Whether a stored analysis stands on an answer of the model (a useful one, or a useless one
    // that was replaced), rather than on a local reading or a call that failed.
    static bool standsOnModelAnswer(const VLMAnalysis& analysis);

    // A blank name, or one containing "未知" anywhere. An English "Unknown" is a known name.
    static bool isUnknownTaskName(const QString& taskName);
    // Cuts to `max` user-perceived characters followed by "..."; shorter texts stay as they are.
    static QString shortText(const QString& text, int max);
    // The window-title parse as an analysis; an unknown state text reads as active work.
    static VLMAnalysis makeAnalysis(const ParsedContext& parse, const QString& reasoning);
    // "使用 <app>" from the application and window alone, keeping what is usable of `base` (the
    // model's answer) when there is one. Never keeps the base's task name.
    static VLMAnalysis makeAppFallbackAnalysis(const QString& appName, const QString& windowTitle,
                                               const std::optional<VLMAnalysis>& base);
    // Idle screens and low-value system tools: their state, else nothing.
    static std::optional<FrameState> detectPreVLMState(const CaptureFrame& frame);
};

} // namespace vesk
