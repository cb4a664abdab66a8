// GIF through giflib (Qt reads GIF but does not write it) and JPEG 2000 through OpenJPEG.
#include "ImageEncoders.h"

#include <QImage>

#include <gif_lib.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstring>

namespace AppKit {

namespace {

// `UserData` is the vector given to EGifOpen. The full length is returned because giflib takes any
// other count as a failed write.
int appendGifBytes(GifFileType* file, const GifByteType* bytes, int length)
{
    auto* out = static_cast<std::vector<unsigned char>*>(file->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

// OpenJPEG's output stream into a growing buffer; it seeks back to write box lengths.
struct Jpeg2000Sink {
    // Refers to the caller's vector, which has to outlive the stream. `position` is where the next
    // write goes, and may lie before or beyond the end of the bytes.
    std::vector<unsigned char>& bytes;
    size_t position = 0;
};

OPJ_SIZE_T writeJpeg2000(void* buffer, OPJ_SIZE_T length, void* user)
{
    auto* sink = static_cast<Jpeg2000Sink*>(user);
    // Grows only when the write passes the end, so going back overwrites in place: with 100 bytes
    // held, 8 written at 40 replace 40 to 47 and the size stays 100.
    if (sink->position + length > sink->bytes.size())
        sink->bytes.resize(sink->position + length);
    memcpy(sink->bytes.data() + sink->position, buffer, length);
    sink->position += length;
    return length;
}

OPJ_OFF_T skipJpeg2000(OPJ_OFF_T count, void* user)
{
    auto* sink = static_cast<Jpeg2000Sink*>(user);
    // A step back past the start is refused: from position 10, a count of -12 returns -1 and moves
    // nothing.
    if (count < 0 && size_t(-count) > sink->position)
        return -1;
    sink->position = size_t(OPJ_OFF_T(sink->position) + count);
    return count;
}

OPJ_BOOL seekJpeg2000(OPJ_OFF_T position, void* user)
{
    auto* sink = static_cast<Jpeg2000Sink*>(user);
    if (position < 0)
        return OPJ_FALSE;
    // Moving beyond the end allocates nothing; the next write resizes the vector, which fills the
    // gap with zeros.
    sink->position = size_t(position);
    return OPJ_TRUE;
}

// The caller owns the result and frees it with opj_image_destroy; null means it could not be
// created.
opj_image_t* jpeg2000Image(const QImage& source)
{
    QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    const int components = rgba.hasAlphaChannel() ? 4 : 3;
    opj_image_cmptparm_t parameters[4] = {};
    for (int c = 0; c < components; ++c) {
        parameters[c].dx = parameters[c].dy = 1;
        parameters[c].w = OPJ_UINT32(rgba.width());
        parameters[c].h = OPJ_UINT32(rgba.height());
        parameters[c].prec = 8;
        parameters[c].sgnd = 0;
    }
    opj_image_t* image = opj_image_create(OPJ_UINT32(components), parameters, OPJ_CLRSPC_SRGB);
    if (!image)
        return nullptr;
    // opj_image_create takes sizes per component only; the extent of the whole image has to be set
    // separately.
    image->x1 = OPJ_UINT32(rgba.width());
    image->y1 = OPJ_UINT32(rgba.height());
    // Marks the fourth component as opacity, not one more colour.
    if (components == 4)
        image->comps[3].alpha = 1;
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* row = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x) {
            // Splits interleaved pixels into one plane per component: at width 10, the green of x
            // 3, y 2 goes from byte 13 of its row to index 23 of plane 1.
            for (int c = 0; c < components; ++c)
                image->comps[c].data[y * rgba.width() + x] = row[x * 4 + c];
        }
    }
    return image;
}

}  // namespace

// Bytes are appended, so `out` has to come in empty for the file to start at its beginning.
bool encodeGif(const QImage& image, std::vector<unsigned char>& out, std::string& error)
{
    // Qt picks the palette (at most 256 colours) and the dithering.
    QImage indexed = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AutoColor);
    int status = 0;
    GifFileType* file = EGifOpen(&out, appendGifBytes, &status);
    if (!file) {
        error = GifErrorString(status);
        return false;
    }
    QList<QRgb> table = indexed.colorTable();
    int bits = 1;
    // A GIF colour map has a power of two entries: 5 colours need 3 bits and so 8 entries, the
    // spare ones staying black. One colour still takes 1 bit.
    while ((1 << bits) < table.size())
        ++bits;
    std::vector<GifColorType> colours(size_t(1) << bits);
    for (qsizetype i = 0; i < table.size(); ++i)
        colours[size_t(i)] = GifColorType{GifByteType(qRed(table[i])), GifByteType(qGreen(table[i])),
                                          GifByteType(qBlue(table[i]))};
    ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
    bool ok = map && EGifPutScreenDesc(file, indexed.width(), indexed.height(), bits, 0, map) == GIF_OK &&
              EGifPutImageDesc(file, 0, 0, indexed.width(), indexed.height(), false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < indexed.height(); ++y)
        ok = EGifPutLine(file, const_cast<GifPixelType*>(indexed.constScanLine(y)), indexed.width()) == GIF_OK;
    if (!ok)
        error = GifErrorString(file->Error);
    GifFreeMapObject(map);
    // Closing also writes the GIF's trailer, so `out` is complete only after this.
    EGifCloseFile(file, &status);
    return ok;
}

bool encodeJpeg2000(const QImage& source, double quality, std::vector<unsigned char>& out, std::string& error)
{
    opj_image_t* image = jpeg2000Image(source);
    if (!image) {
        error = "cannot make the image";
        return false;
    }
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    // Each resolution level halves the image: a small image has fewer levels than the default six.
    int smaller = std::max(1, std::min(source.width(), source.height()));
    int levels = 1;
    // With a shorter side of 10, the shifts give 5, 2, 1 and then 0, so it stops at 4 levels; from
    // 32 up it reaches 6.
    while (levels < 6 && (smaller >> levels) > 0)
        ++levels;
    parameters.numresolution = levels;
    // Has the encoder allocate by the rates set below, of which the single layer uses the first.
    parameters.cp_disto_alloc = 1;
    if (quality < 1.0) {
        // A compression ratio from the quality: 1.0 keeps everything, 0.0 compresses 100 to 1.
        parameters.irreversible = 1;
        // Quality 0.5 gives 50.5 to 1; a negative quality counts as 0.0.
        parameters.tcp_rates[0] = float(1.0 + 99.0 * (1.0 - std::max(quality, 0.0)));
    } else {
        parameters.tcp_rates[0] = 0;  // lossless
    }
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    Jpeg2000Sink sink{out};
    opj_stream_t* stream = opj_stream_default_create(OPJ_FALSE);
    // With no free function, destroying the stream leaves the sink alone, which lives on this
    // stack frame.
    opj_stream_set_user_data(stream, &sink, nullptr);
    opj_stream_set_write_function(stream, writeJpeg2000);
    opj_stream_set_skip_function(stream, skipJpeg2000);
    opj_stream_set_seek_function(stream, seekJpeg2000);
    // The steps depend on one another in this order, and a failure skips the rest; the cleanup
    // below runs either way.
    bool ok = opj_setup_encoder(codec, &parameters, image) && opj_start_compress(codec, image, stream) &&
              opj_encode(codec, stream) && opj_end_compress(codec, stream);
    if (!ok)
        error = "the encoder failed";
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok;
}

}  // namespace AppKit
