// One decoder worker: decodes a macroblock row into its place in the output, or resamples one band.
#include "DecompressionThread.h"

#include <cstdio>
#include <cstring>

namespace com_velnor_kdt_SDK {

namespace {

// The alpha blocks of two macroblocks when the stream carries no alpha: opaque.
alignas(16) const uint8_t kOpaqueAlpha[512] = {
#define OPAQUE16 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF
#define OPAQUE128 OPAQUE16, OPAQUE16, OPAQUE16, OPAQUE16, OPAQUE16, OPAQUE16, OPAQUE16, OPAQUE16
    OPAQUE128, OPAQUE128, OPAQUE128, OPAQUE128,
#undef OPAQUE128
#undef OPAQUE16
};

constexpr uint32_t kBlockBytes = 256;       // one 16 x 16 planar block
constexpr uint32_t kChromaArea = 1024;      // chroma blocks follow the luma blocks in the transform's output

// Decodes macroblock k of the plane and transforms it into output slot k & 1 (a pair is packed together).
bool DecodeMacroblock(SMpeg2HuffDecWsp* huff, _SIDctWSpace* idct, const CDctInverse& transform, uint32_t k,
                      bool alpha)
{
    const bool ok = alpha ? CHuffmanDecode::Mpeg2Huff_I_Alpha_Decoding(huff)
                          : CHuffmanDecode::Mpeg2Huff_I_Decoding(huff);
    if (!ok)
        return false;
    // Even macroblocks land at output + 0 and odd ones at output + 256, with chroma at 1024 and
    // 1280. A 16x16 block takes 16 lines of 16 bytes, so the two slots of a pair adjoin without
    // overlapping.
    idct->pucLumaDst = idct->output + (k & 1) * kBlockBytes;
    idct->pucChromaDst = idct->output + kChromaArea + (k & 1) * kBlockBytes;
    idct->ulQuantScale = huff->quantScale;
    idct->ulDctType = huff->dctType;
    // The kernels zero each coefficient block once it is transformed, so the next macroblock's
    // levels are decoded into cleared storage.
    idct->psCoef = huff->coefficients[0];
    if (alpha)
        transform.IDctIAlphaMacroBlock(idct);
    else
        transform.IDctIMacroBlock(idct);
    return true;
}

} // namespace

DecompressionThread::DecompressionThread(DecompParams* params, uint32_t index, const CDctInverse* idct,
                                         CYuy2_Yuv422* packer, CYuvExpandYuyv* resampler)
    : m_params(params), m_index(index), m_idct(idct), m_packer(packer), m_resampler(resampler)
{
    // Started last, once the members the worker reads have been initialised.
    m_thread.Create(this, &DecompressionThread::_workerThread);
}

DecompressionThread::~DecompressionThread()
{
    // The flag must be up before the event is set. In the other order the worker could wake, see
    // no stop, run another pass and go back to waiting, and Join() would never return.
    m_stop = true;
    m_params->startEvent->setEvent();
    m_thread.Join();
}

void DecompressionThread::_workerThread()
{
    // A failed affinity call is only reported; the worker carries on.
    if (!setThreadAffinity(m_index))
        std::fprintf(stderr, "DecompressionThread::_workerThread - Failed to set thread affinity\n");
    for (;;) {
        waitForSingleEvent(m_params->startEvent, kVlnInfinite);
        // Reset before the work rather than after it, so that a start signalled while this worker
        // is still busy stays set for the next wait instead of being wiped.
        m_params->startEvent->resetEvent();
        if (m_stop)
            return;
        if (m_params->mode == 1)
            upScaleSDToHD();
        else
            DecodeRows();
        // Reached after either mode, whether or not the work failed; only the stop path returns
        // without it.
        m_params->pass->Leave();
    }
}

void DecompressionThread::DecodeRows()
{
    // Rows are claimed one at a time, so a worker may decode several rows in one pass or none.
    for (uint32_t task = 0; m_params->pass->Take(&task);) {
        m_params->row = m_params->rows[task];
        // DecodeRow() stands left of the || so that it runs even after an earlier row failed;
        // swapped, the short circuit would skip every later row this worker takes. The flag is
        // only ever raised here, not lowered.
        m_params->failed = !DecodeRow() || m_params->failed;
    }
}

bool DecompressionThread::DecodeRow()
{
    DecompParams& p = *m_params;
    const CDctInverse& idct = *m_idct;
    CYuy2_Yuv422& packer = *m_packer;
    CYuvExpandYuyv& resampler = *m_resampler;
    const SDecodeRowTask& task = p.row;
    const bool alpha = task.alphaStart != nullptr;
    CHuffmanDecode::BeginRow(p.huffPicture, task.start, task.end, task.row);
    if (alpha)
        CHuffmanDecode::BeginRow(p.huffAlpha, task.alphaStart, task.alphaEnd, task.row);

    SYuvToYuyvWSpace* pack = p.pack;
    pack->pucDstField0 = task.dst0;
    pack->pucDstField1 = task.dst1;
    pack->ulDstPitch = task.pitch;
    pack->ul2vuyOrder = task.twoVuy ? 1 : 0;
    pack->ulFlushAlpha = 0;
    if (task.alphaLayout) {
        pack->ulLines = 0;
        packer.ConvertYuvToYuvAlphaLinear(pack);
    }
    // Set after the zero-line call above, which needs ulLines at 0; the packing calls below need
    // the real count.
    pack->ulLines = task.lines;

    SYuvExpandWSpace* expand = p.expand;
    // In bytes: the planar blocks have 16 bytes per line, so firstLine = 4 skips 64 bytes. The
    // same offset serves luma, chroma and alpha.
    const uint32_t skip = 16 * task.firstLine;   // the row's lines above the output are not written
    for (uint32_t k = 0; k < task.macroblocks; ++k) {
        // A failure abandons the rest of the row; pairs packed before it stay in the output.
        if (!DecodeMacroblock(p.huffPicture, p.idctPicture, idct, k, false))
            return false;
        if (alpha && !DecodeMacroblock(p.huffAlpha, p.idctAlpha, idct, k, true))
            return false;
        // Widening needs the whole row, so each macroblock is staged on its own, 64 bytes after
        // the one before, and nothing reaches the output until the loop ends.
        if (task.expand) {
            pack->pucLumaBlocks = p.idctPicture->output + (k & 1) * kBlockBytes;
            pack->pucChromaBlocks = p.idctPicture->output + kChromaArea + (k & 1) * kBlockBytes;
            pack->pucStaging = expand->pucStaging + 64 * k;
            pack->ulDstPitch = kExpandStagingRowPairBytes;
            resampler.SaveYuv422ForExpand(pack);
            continue;
        }
        // An even macroblock waits for its neighbour unless it is the last. With 5 macroblocks,
        // packing happens at k = 1, 3 and 4, the last with only slot 0 newly decoded.
        if ((k & 1) == 0 && k + 1 < task.macroblocks)
            continue;
        pack->pucLumaBlocks = p.idctPicture->output + skip;
        pack->pucChromaBlocks = p.idctPicture->output + kChromaArea + skip;
        if (task.alphaLayout) {
            // The opaque table needs no skip, since all its bytes are equal.
            pack->pucAlphaBlocks = alpha ? p.idctAlpha->output + skip : kOpaqueAlpha;
            packer.ConvertYuvToYuvAlphaLinear(pack);
        } else {
            packer.ConvertYuvToYuvLinear(pack);
            // A pair is 32 pixels at 2 bytes each, hence 64 bytes per line. A null second field
            // must stay null, as that is what marks single-buffer output.
            pack->pucDstField0 += 64;
            if (pack->pucDstField1 != nullptr)
                pack->pucDstField1 += 64;
        }
    }
    // A row of whole pairs that ends in the alpha packer's odd phase still holds its last 32 bytes per line.
    if (task.alphaLayout && (task.macroblocks & 1) == 0 && pack->ulAlphaPhase == 1) {
        pack->ulFlushAlpha = 1;
        packer.ConvertYuvToYuvAlphaLinear(pack);
        pack->ulFlushAlpha = 0;
    }
    if (task.expand) {
        expand->pucDst0 = task.dst0;
        expand->pucDst1 = task.dst1;
        // The real output pitch goes here because the staging loop has overwritten the packer's
        // pitch with the staging one.
        expand->ulDstPitch = task.pitch;
        expand->ulLines = task.lines;
        expand->ulStagingHalfPitch = kExpandStagingRowPairBytes / 2;
        expand->ul2vuyOrder = task.twoVuy ? 1 : 0;
        resampler.YuvExpand_3_To_4_yuyv(expand);
    }
    return true;
}

void DecompressionThread::upScaleSDToHD()
{
    // The routine follows from the destination width, the band's source size and the 4:3 flag.
    SYuvSdHdWSpace* ws = m_params->resample;
    CYuvExpandYuyv& r = *m_resampler;
    const bool fourThree = m_params->aspect == 1;
    // Either field or frame line counts match; any other count is treated as a 480-line source.
    const bool source576 = ws->ulSrcLines == 288 || ws->ulSrcLines == 576;
    const bool destination576 = m_params->destinationHeight == 288 || m_params->destinationHeight == 576;
    switch (m_params->destinationWidth) {
    case 1920:
        if (source576)
            fourThree ? r.YuvExpand_576i_To_1080i_yuyv(ws) : r.YuvExpand_576i_To_1080i_16_9_yuyv(ws);
        else
            fourThree ? r.YuvExpand_480i_To_1080i_yuyv(ws) : r.YuvExpand_480i_To_1080i_16_9_yuyv(ws);
        break;
    case 1440:
        // The 1920 and 480 wide sources are tested first because each has a single routine here,
        // whatever the line count or the 4:3 flag.
        if (ws->ulSrcWidth == 1920)
            r.YuvExpand_1920_x_1080i_To_1440_x_1080i_16_9_yuyv(ws);
        else if (ws->ulSrcWidth == 480)
            r.YuvExpand_480_x_270i_To_1440_x_1080i_yuyv(ws);
        else if (source576)
            fourThree ? r.YuvExpand_576i_To_1440_x_1080i_yuyv(ws) : r.YuvExpand_576i_To_1440_x_1080i_16_9_yuyv(ws);
        else
            fourThree ? r.YuvExpand_480i_To_1440_x_1080i_yuyv(ws) : r.YuvExpand_480i_To_1440_x_1080i_16_9_yuyv(ws);
        break;
    case 720:
        // Any source width other than 1440 takes the 1920 routines below.
        if (ws->ulSrcWidth == 1440) {
            if (destination576)
                fourThree ? r.YuvExpand_1440_x_1080i_To_576i_yuyv(ws) : r.YuvExpand_1440_x_1080i_To_576i_16_9_yuyv(ws);
            else
                fourThree ? r.YuvExpand_1440_x_1080i_To_480i_yuyv(ws) : r.YuvExpand_1440_x_1080i_To_480i_16_9_yuyv(ws);
        } else if (destination576) {
            fourThree ? r.YuvExpand_1920_x_1080i_To_576i_yuyv(ws) : r.YuvExpand_1920_x_1080i_To_576i_16_9_yuyv(ws);
        } else {
            fourThree ? r.YuvExpand_1920_x_1080i_To_480i_yuyv(ws) : r.YuvExpand_1920_x_1080i_To_480i_16_9_yuyv(ws);
        }
        break;
    default:
        // No routine for this width: nothing is written, and the return keeps the success
        // assignment below from clearing the flag.
        m_params->failed = true;
        return;
    }
    m_params->failed = false;
}

} // namespace com_velnor_kdt_SDK
