// The instance's selectors as a table: which ones the plug-in handles, which read a record, and what runs each.
#include "PlayerInstance.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <type_traits>

namespace {

// What a member answers: its own result, or success when it has none.
template <class Call>
int32_t answerOf(Call call)
{
    // The result type is tested at compile time, so the branch that does not fit is dropped;
    // returning a void call as int32_t would not compile.
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        return kPlayerSuccess;
    } else {
        return call();
    }
}

// The record type a member takes.
template <class Member>
struct RecordOf;
// Takes apart the type of a member function pointer. For setHasAudio the argument is const
// PlayerHasAudioRecord&, and stripping const and the reference leaves PlayerHasAudioRecord, a type
// that can be pointed at.
template <class Result, class Class, class Argument>
struct RecordOf<Result (Class::*)(Argument)> {
    using type = std::remove_cvref_t<Argument>;
};
// A const member has a different pointer type, so pixelFormats and deviceName match here and not
// above.
template <class Result, class Class, class Argument>
struct RecordOf<Result (Class::*)(Argument) const> {
    using type = std::remove_cvref_t<Argument>;
};

}  // namespace

// A member given the record the parameter points at.
template <auto member>
int32_t PlayerInstance::withRecord(PlayerInstance& player, intptr_t param)
{
    using Record = typename RecordOf<decltype(member)>::type;
    // The pointer is used unchecked. A zero parameter has to be turned away by refusal before
    // dispatch gets here.
    return answerOf([&] { return (player.*member)(*reinterpret_cast<Record*>(param)); });
}

// A member given the parameter itself, a value.
template <auto member>
int32_t PlayerInstance::withValue(PlayerInstance& player, intptr_t param)
{
    return answerOf([&] { return (player.*member)(param); });
}

// For members without an argument; the parameter is accepted only so that the signature fits
// SelectorRow::run, and is ignored.
template <auto member>
int32_t PlayerInstance::alone(PlayerInstance& player, intptr_t)
{
    return answerOf([&] { return (player.*member)(); });
}

// Finds a selector's row by binary search, or null when the plug-in does not handle it. The rows
// are static, so the pointer stays valid after the return.
const PlayerInstance::SelectorRow* PlayerInstance::rowOf(int32_t selector)
{
    using P = PlayerInstance;
    // kValue also marks the members that take no argument: it means only that a zero parameter is
    // acceptable.
    constexpr bool kRecord = true, kValue = false;
    static constexpr SelectorRow rows[] = {
        {kPlayerSelectorHasAudio, kRecord, &withRecord<&P::setHasAudio>},
        {kPlayerSelectorViewParameters, kRecord, &withRecord<&P::setViewParameters>},
        {kPlayerSelectorUpdate, kValue, &alone<&P::refresh>},
        {kPlayerSelectorStop, kValue, &alone<&P::stopSequence>},
        {kPlayerSelectorDroppedFrames, kValue, &alone<&P::dropReport>},
        {kPlayerSelectorPreferencesDialog, kRecord, &withRecord<&P::preferencesDialog>},
        {kPlayerSelectorPutFrame, kRecord, &withRecord<&P::putFrame>},
        {kPlayerSelectorSetSpeed, kValue, &withValue<&P::setSpeed>},
        {kPlayerSelectorPlay, kRecord, &withRecord<&P::play>},
        {kPlayerSelectorSetPosition, kValue, &withValue<&P::setPosition>},
        {kPlayerSelectorGetPosition, kRecord, &withRecord<&P::getPosition>},
        {kPlayerSelectorStep, kValue, &withValue<&P::step>},
        {kPlayerSelectorPreroll, kRecord, &withRecord<&P::preroll>},
        {kPlayerSelectorSafeArea, kRecord, &withRecord<&P::setSafeArea>},
        {kPlayerSelectorActivate, kValue, &withValue<&P::activateFrom>},
        {kPlayerSelectorEnterScrub, kValue, &alone<&P::enterScrub>},
        {kPlayerSelectorLeaveScrub, kValue, &alone<&P::leaveScrub>},
        {kPlayerSelectorViewRectangle, kRecord, &withRecord<&P::setViewRectangle>},
        {kPlayerSelectorPixelFormats, kRecord, &withRecord<&P::pixelFormats>},
        {kPlayerSelectorDisplayParameters, kRecord, &withRecord<&P::setDisplayParameters>},
        {kPlayerSelectorDeviceName, kRecord, &withRecord<&P::deviceName>},
        {kPlayerSelectorNothing76, kValue, &alone<&P::nothing>},
        {kPlayerSelectorDynamicPlayback, kValue, &withValue<&P::setDynamicPlayback>},
        {kPlayerSelectorParseSequence, kValue, &alone<&P::parseSequence>},
        {kPlayerSelectorRealTimeStatus, kRecord, &withRecord<&P::realTimeStatus>},
        {kPlayerSelectorRenderQuality, kRecord, &withRecord<&P::renderQuality>},
    };
    // The binary search relies on this order. A neighbouring pair such as 5, 5 or 7, 5 satisfies
    // greater_equal and stops the build.
    static_assert(std::ranges::adjacent_find(rows, std::greater_equal{}, &SelectorRow::selector) == std::end(rows),
                  "the rows are in selector order, each selector once");
    const auto* end = std::end(rows);
    const auto* row = std::lower_bound(std::begin(rows), end, selector,
                                       [](const SelectorRow& r, int32_t s) { return r.selector < s; });
    // The search yields the first row not below the selector, which may be the end or a row of a
    // larger selector, so both are checked, the end first.
    return row != end && row->selector == selector ? row : nullptr;
}

int32_t PlayerInstance::refusal(int32_t selector, const void* instance, intptr_t param)
{
    const SelectorRow* row = rowOf(selector);
    // Tested before the instance, so an unknown selector is reported as unsupported even when the
    // instance is null.
    if (!row)
        return kPlayerUnsupported;
    // Zero passes for a value row, where it can be a real argument such as position 0.
    return instance && (param || !row->needsRecord) ? kPlayerSuccess : kPlayerFailure;
}

int32_t PlayerInstance::dispatch(int32_t selector, intptr_t param)
{
    // Looks the row up again but checks only the selector, not the parameter.
    const SelectorRow* row = rowOf(selector);
    return row ? row->run(*this, param) : kPlayerUnsupported;
}
