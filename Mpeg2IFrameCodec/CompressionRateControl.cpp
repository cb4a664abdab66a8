// Rate control of a frame: the intra matrix chosen by trial-coding sample segments with the estimator.
#include "CompressionThread.h"

#include "QuantMatrices.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace com_velnor_kdt_SDK {

// Both entry points share one search and differ in the template form of LoadMacroblock and
// TransformLoaded it runs, so a change to SearchMatrix reaches sources with and without alpha.
KvResult CompressionThread::SearchQuantTable(stCompInfo* frame) { return SearchMatrix(frame, false); }

KvResult CompressionThread::SearchQuantTableAlpha(stCompInfo* frame) { return SearchMatrix(frame, true); }

// Walks the matrix index q from 3, within 0 to 5, until the estimate of the sampled segments comes
// close to the budget. Samples lie a quarter of the rows apart, as far as kTrialPositions allows:
// 68 rows give a step of 17 and tracks 0, 17, 34 and 51. Once q has gone down it does not go up
// again, which ends the walk.
KvResult CompressionThread::SearchMatrix(stCompInfo* frame, bool alpha)
{
    CShuffle* shuffle = m_shared.pShuffle;
    SHuffEstMpeg2Wsp* est = m_estimatorWs;
    uint32_t rows = frame->ulRows;
    uint32_t step = rows / 4;
    int64_t budget = frame->ulSegmentBudget;
    int64_t threshold = (5 * budget) / 8;

    shuffle->SetTrack(0, 0, m_entries);
    est->ulDirect = 1;
    uint32_t q = 3;
    bool wentCoarser = false;
    for (bool loaded = false;; loaded = true) {
        // Set before the test for 0, so that the DCT and estimator handles match q however the
        // loop ends. Index 0 is taken without a trial.
        m_shared.pDctForward->SetQuantization(m_dctHandle, ucDefQuantTable[q]);
        CHuffmanEstimator::SetTableScale(m_estimatorHandle, ucMpeg2TableScale[q], frame->ulRoundingFlag);
        if (q == 0)
            break;
        int64_t excess = 0;
        uint32_t floors = 0, ceilings = 0;
        for (uint32_t track = 0, position = 0; track < rows && position < kTrialPositions; track += step, ++position) {
            shuffle->SetTrack(track, 5, m_entries); // refused beyond the row's segments: the walk stays
            for (uint32_t k = 0; k < 5; ++k) {
                TrialMacroblock& trial = m_trials[position * 5 + k];
                if (!loaded) {
                    if (alpha)
                        LoadMacroblock<true>(k, false);
                    else
                        LoadMacroblock<false>(k, false);
                    std::memcpy(trial.planes[0], m_blocks->luma, 256);
                    std::memcpy(trial.planes[1], m_blocks->chroma, 256);
                    std::memcpy(trial.planes[2], m_blocks->alpha, 256);
                    trial.dctType = m_dctWs->ulDctType;
                } else {
                    // Later passes start from the kept samples and DCT type, so the source is
                    // unpacked and the type chosen once per sample.
                    std::memcpy(m_blocks->luma, trial.planes[0], 256);
                    std::memcpy(m_blocks->chroma, trial.planes[1], 256);
                    std::memcpy(m_blocks->alpha, trial.planes[2], 256);
                    m_dctWs->ulDctType = trial.dctType;
                }
                if (alpha)
                    TransformLoaded<true>(k, m_blocks->coefficients[k], m_blocks->signs[k], true);
                else
                    TransformLoaded<false>(k, m_blocks->coefficients[k], m_blocks->signs[k], true);
            }
            est->ulSliceStart = 1;
            est->ulLastBits = 0;
            m_shared.pEstimator->HuffEstimator(est);
            excess += int64_t(est->ulEstBits) - budget;
            floors += est->ulFloorCount;
            ceilings += est->ulCeilCount;
        }
        // The excess is a sum over the samples: with a segment budget of 2600 they may miss by
        // less than 1625 bits together.
        if (std::llabs(excess) < threshold && floors < 18 && ceilings < 18)
            break;
        if (ceilings >= 18 || excess >= 0) {
            --q;
            wentCoarser = true;
            continue;
        }
        if (wentCoarser || q == 5)
            break;
        ++q;
    }
    frame->pucMatrix = ucDefQuantTable[q];
    frame->ulTableScale = ucMpeg2TableScale[q];
    CHuffmanEncode::SetTableScale(m_vlcHandle, ucMpeg2TableScale[q], frame->ulRoundingFlag);
    est->ulDirect = 0;
    est->ulLastBits = 0;
    return KV_NOERROR;
}

namespace {

uint64_t Cost(const STrackMeasure& track, uint32_t commonCode)
{
    return uint64_t(track.ulFixed) + track.aulAcBits[commonCode];
}

} // namespace

// Finds the lowest common code at which the frame fits its budget, stopping one short of the
// highest, and shares the budget out by the tracks' costs at that code. Every track must have been
// measured.
void CompressionThread::PlanTrackBudgets(stCompInfo* frame)
{
    const uint32_t rows = frame->ulRows;
    CompressionTrackStore* tracks = frame->pTracks;
    const uint64_t frameBudget = uint64_t(frame->ulSegmentBudget) * frame->ulSegmentsPerRow * rows;
    const uint32_t highest = CHuffmanEstimator::HighestCode(frame->ulTableScale);
    uint32_t code = CHuffmanEstimator::LowestCode(frame->ulTableScale);
    uint64_t total = 0;
    for (;; ++code) {
        total = 0;
        for (uint32_t track = 0; track < rows; ++track)
            total += Cost(tracks->Measure(track), code);
        if (total <= frameBudget || code + 1 == highest)
            break;
    }
    for (uint32_t track = 0; track < rows; ++track) {
        // With a frame budget of 1000000 and a total of 800000, a track costing 20000 gets 25000.
        // The division rounds down, so the shares do not add up to more than the budget.
        uint64_t share = total != 0 ? frameBudget * Cost(tracks->Measure(track), code) / total : frameBudget / rows;
        tracks->Measure(track).ulBudget = static_cast<uint32_t>(std::min<uint64_t>(share, UINT32_MAX));
    }
}

} // namespace com_velnor_kdt_SDK
