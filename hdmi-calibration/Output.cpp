// The pattern output over the QuickTime video output component and an image decompression sequence.
#include "Output.h"

#include "QGFPicture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Puts pattern files on the box's video output. The constructor opens the component and collects
// its usable modes; setResolution starts the output in one of them and begins a decompression
// sequence into its graphics world. From then on outputFrame converts a file into m_buffer and
// refreshOutput sends that buffer, which setOutputToBlack fills with black instead. Until a
// sequence is configured the frame calls return false.
constexpr OSType kMakerVelnor = 'VLNV';
constexpr QTAtomType kModeAtom = 'qdmi';
constexpr QTAtomType kDimensionsAtom = 'dimn';
constexpr QTAtomType kRefreshAtom = 'refr';
constexpr QTAtomType kPixelTypeAtom = 'pixl';
constexpr QTAtomType kNameAtom = 'name';
constexpr OSType k2vuyCodec = '2vuy';
constexpr size_t kNameCharacters = 49;
constexpr Fixed k72Dpi = 72 << 16;
constexpr int16_t kDepth = 24;
constexpr int16_t kNoColourTable = -1;

// Atom data is big-endian; building the value byte by byte works on either host order and at any
// alignment. The bytes 00 00 05 00 give 1280.
uint32_t bigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The child's data when it is exactly `size` bytes (any size when `size` is 0).
const uint8_t* childData(QTAtomContainer container, QTAtom parent, QTAtomType type, long size, long* actual)
{
    QTAtom atom = QTFindChildByIndex(container, parent, type, 1, nullptr);
    Ptr data = nullptr;
    if (!atom || QTGetAtomDataPtr(container, atom, actual, &data) != noErr || !data)
        return nullptr;
    // The pointer leads into the container's own memory, so it may be used only while
    // readDisplayModes keeps the container locked.
    return size == 0 || *actual == size ? reinterpret_cast<const uint8_t*>(data) : nullptr;
}

bool readFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

std::string baseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Output::Output() : m_buffer(QGFPicture::kBufferBytes)
{
    // Zero fields match anything, so only the component type and the maker narrow the search.
    ComponentDescription looking{QTVideoOutputComponentType, 0, kMakerVelnor, 0, 0};
    if (Component component = FindNextComponent(nullptr, &looking))
        m_videoOutputComponent = OpenComponent(component);
    if (m_videoOutputComponent)
        readDisplayModes();
    m_isHardwarePresent = !m_displayModeArray.empty();
    // The vector starts as zeros, which is not black in '2vuy' (128, 16), so it is filled before
    // any refresh can send it.
    QGFPicture::clearToBlack(m_buffer.data(), m_buffer.size());
}

Output::~Output()
{
    closeOutput();
    if (m_videoOutputComponent)
        CloseComponent(m_videoOutputComponent);
}

void Output::readDisplayModes()
{
    QTAtomContainer container = nullptr;
    if (QTVideoOutputGetDisplayModeList(m_videoOutputComponent, &container) != noErr || !container)
        return;
    QTLockContainer(container);
    const short count = QTCountChildrenOfType(container, kParentAtomIsContainer, kModeAtom);
    // Child indexes start at 1, and the index is kept as modeIndex. Unusable modes are skipped, so
    // a mode's place in the array can differ from its modeIndex; usableMode therefore searches
    // instead of subscripting.
    for (short index = 1; index <= count; ++index) {
        QTAtom atom = QTFindChildByIndex(container, kParentAtomIsContainer, kModeAtom, index, nullptr);
        DisplayMode mode;
        if (atom && getDisplayMode(container, atom, index, mode) && mode.isUsable())
            m_displayModeArray.push_back(mode);
    }
    QTUnlockContainer(container);
    QTDisposeAtomContainer(container);
}

// A mode whose atoms are missing or of the wrong size is not read (and so not usable).
bool Output::getDisplayMode(QTAtomContainer container, QTAtom modeAtom, int index, DisplayMode& mode) const
{
    long size = 0;
    const uint8_t* dimensions = childData(container, modeAtom, kDimensionsAtom, 8, &size);
    const uint8_t* refresh = childData(container, modeAtom, kRefreshAtom, 4, &size);
    const uint8_t* pixelType = childData(container, modeAtom, kPixelTypeAtom, 4, &size);
    long nameSize = 0;
    const uint8_t* name = childData(container, modeAtom, kNameAtom, 0, &nameSize);
    if (!dimensions || !refresh || !pixelType || !name)
        return false;
    mode.width = int32_t(bigEndian32(dimensions));
    mode.height = int32_t(bigEndian32(dimensions + 4));
    mode.refreshRate = int32_t(bigEndian32(refresh));
    mode.pixelType = bigEndian32(pixelType);
    std::string text(reinterpret_cast<const char*>(name), size_t(nameSize));
    // Without a terminator find gives npos, and the minimum is then the 49-character limit.
    mode.name = text.substr(0, std::min(text.find('\0'), kNameCharacters));
    mode.modeIndex = index;
    return true;
}

const DisplayMode* Output::usableMode(int modeIndex) const
{
    for (const DisplayMode& mode : m_displayModeArray) {
        if (mode.modeIndex == modeIndex)
            return &mode;
    }
    return nullptr;
}

bool Output::setResolution(int modeIndex)
{
    if (!m_isHardwarePresent)
        return false;
    // The running output ends before the index is looked up, so an unknown index also leaves the
    // output closed.
    closeOutput();
    const DisplayMode* mode = usableMode(modeIndex);
    if (!mode)
        return false;
    ComponentResult error = QTVideoOutputSetDisplayMode(m_videoOutputComponent, modeIndex);
    if (!error)
        error = QTVideoOutputBegin(m_videoOutputComponent);
    m_isVoutOpened = !error;
    if (error) {
        reportOnce("mode " + std::to_string(modeIndex), "hdmi-calibration: the video output refused mode "
                       + std::to_string(modeIndex) + " (" + mode->name + "): error " + std::to_string(error));
        return false;
    }
    // beginSequence takes the frame size from these members, so they are set before it is called.
    m_width = mode->width;
    m_height = mode->height;
    if (!beginSequence()) {
        // The output has already begun here; closing it avoids an open output with no sequence to
        // feed it.
        closeOutput();
        return false;
    }
    return true;
}

bool Output::beginSequence()
{
    GWorldPtr world = nullptr;
    if (QTVideoOutputGetGWorld(m_videoOutputComponent, &world) != noErr || !world)
        return false;
    ImageDescriptionHandle description =
        reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
    if (!description)
        return false;
    ImageDescription& d = **description;
    d.idSize = sizeof(ImageDescription);
    d.cType = k2vuyCodec;
    d.spatialQuality = codecNormalQuality;
    d.width = int16_t(m_width);
    d.height = int16_t(m_height);
    d.hRes = d.vRes = k72Dpi;
    d.depth = kDepth;
    d.clutID = kNoColourTable;
    // A Rect is top, left, bottom, right, so height comes before width: 1280 x 720 gives {0, 0,
    // 720, 1280}.
    Rect bounds{0, 0, int16_t(m_height), int16_t(m_width)};
    OSErr error = DecompressSequenceBeginS(&m_sequenceID, description, nullptr, 0, world, nullptr, &bounds, nullptr,
                                           0, nullptr, 0, codecHighQuality, nullptr);
    DisposeHandle(reinterpret_cast<Handle>(description));
    m_isDecompressionSequenceConfigured = error == noErr;
    if (error) {
        reportOnce("sequence " + std::to_string(m_width) + "x" + std::to_string(m_height),
                   "hdmi-calibration: no decompression into the video output for " + std::to_string(m_width) + "x"
                       + std::to_string(m_height) + ": error " + std::to_string(error));
    }
    return m_isDecompressionSequenceConfigured;
}

// A switch of modes ends the sequence of the last one, so that exactly one stays.
void Output::endSequence()
{
    // An ID of 0 means no sequence, which makes repeated calls harmless.
    if (m_sequenceID) {
        CDSequenceFlush(m_sequenceID);
        CDSequenceEnd(m_sequenceID);
        m_sequenceID = 0;
    }
    m_isDecompressionSequenceConfigured = false;
}

void Output::closeOutput()
{
    // The sequence draws into the output's graphics world, so it must end before the output does.
    endSequence();
    if (m_isVoutOpened)
        QTVideoOutputEnd(m_videoOutputComponent);
    m_isVoutOpened = false;
}

bool Output::outputFrame(const std::string& path)
{
    if (!m_isDecompressionSequenceConfigured)
        return false;
    std::vector<uint8_t> file;
    if (!readFile(path, file)) {
        reportOnce(path, "hdmi-calibration: the pattern " + baseName(path) + " cannot be read");
        return false;
    }
    // The need depends on the frame and, at 1920 x 1080, on the file's size too. A 1280 x 720
    // frame takes 921600 pixels in groups of 8 pixels and 24 bytes, so 2764800 bytes plus the
    // header. Checking first keeps the conversion from reading past the end of the file.
    const size_t needed = QGFPicture::requiredBytes(file.size(), m_width, m_height);
    if (file.size() < needed) {
        reportOnce(path, "hdmi-calibration: the pattern " + baseName(path) + " is " + std::to_string(file.size())
                             + " bytes; " + std::to_string(needed) + " are needed");
        return false;
    }
    QGFPicture::convertTo2vuy(file.data(), file.size(), m_buffer.data(), m_width, m_height);
    return refreshOutput();
}

bool Output::refreshOutput()
{
    if (!m_isDecompressionSequenceConfigured)
        return false;
    // Only the current mode's part of the buffer is sent, at two bytes per pixel: 1843200 bytes
    // for 1280 x 720.
    return DecompressSequenceFrameS(m_sequenceID, reinterpret_cast<Ptr>(m_buffer.data()), long(m_width) * m_height * 2,
                                    0, nullptr, nullptr) == noErr;
}

bool Output::setOutputToBlack()
{
    // The buffer is cleared even when no sequence is configured, so the last pattern is gone
    // although the call returns false.
    QGFPicture::clearToBlack(m_buffer.data(), m_buffer.size());
    return refreshOutput();
}

void Output::reportOnce(const std::string& subject, const std::string& line)
{
    // insert reports true only for a new subject. Unreadable and too-short patterns share the path
    // as subject, so a file that fails in both ways gets just the first line.
    if (m_reported.insert(subject).second)
        fprintf(stderr, "%s\n", line.c_str());
}
