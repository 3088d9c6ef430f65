#pragma once

#include "core/conversation/conversation_model_message.h"
#include "core/memory/memory_entry.h"
#include "core/memory/memory_review_material.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

namespace vesk {

// The two messages of a review turn: the reviewer's instructions, and the current memory with the
// material framed as data. Pure; any thread.
namespace MemoryReviewPrompt {

inline constexpr int recognitionLimit = 5000;

using DateText = std::function<QString(const QDateTime&)>;
// "M月d日 HH:mm" in Chinese, in the local time zone.
QString defaultClock(const QDateTime& date);

// The material stands between markers that carry `materialID`, which the system prompt names:
// messages() draws a fresh one for each review, so the material cannot write the closing marker.
QString system(const MemoryReviewMaterial& material, const QString& materialID);
QString user(const MemoryReviewMaterial& material, const MemoryBlockState& profile, const MemoryBlockState& notes,
             const DateText& clock, const QString& materialID);
QList<ConversationModelMessage> messages(const MemoryReviewMaterial& material, const MemoryBlockState& profile,
                                         const MemoryBlockState& notes, const DateText& clock = defaultClock);

} // namespace MemoryReviewPrompt

} // namespace vesk
