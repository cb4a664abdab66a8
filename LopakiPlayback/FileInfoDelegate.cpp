// The file-information panel of a player window: the movie described in eight texts.
#include "FileInfoDelegate.h"

#include "MyApplicationDelegate.h"

#include <AppKit/NSFont.h>
#include <CoreFoundation/CFString.h>

#include <algorithm>
#include <cstdio>

namespace {

// Fills a panel of labels from one playlist element. The constructor builds the window and its
// labels, so setFileElement can be called at any time afterwards; it turns each property of the
// element into text and passes it to setText, which keeps the string in a field and shows it in
// its label. Video and audio names are read from QuickTime sample descriptions through temporary
// handles, which are disposed of before each function returns. Closing the window is reported to
// the application object, which holds the setting for showing it.
constexpr OSType kDecompressorType = 0x696D6463;  // 'imdc'

// UTF-8 bytes as text; nil when they are not valid UTF-8.
NSString* textOf(const unsigned char* bytes, size_t length)
{
    CFStringRef text = CFStringCreateWithBytes(nullptr, bytes, CFIndex(length), kCFStringEncodingUTF8, false);
    if (!text)
        return nullptr;
    NSString* result = NSString::fromCF(text);
    // The Create call gave this function a reference of its own, so it is released here, after the
    // result has been made from it.
    CFRelease(text);
    return result;
}

// The codec's name as the toolbox knows it, its decompressor's; nil when none decodes the type. The description's
// own name field holds what the program that wrote the file put there, often its encoder's tag.
NSString* codecName(OSType codecType)
{
    // The zero fields leave manufacturer and flags open, so a decompressor from any maker matches
    // the codec type.
    ComponentDescription looking = {kDecompressorType, codecType, 0, 0, 0};
    Component codec = FindNextComponent(nullptr, &looking);
    if (!codec)
        return nullptr;
    Handle name = NewHandle(0);
    NSString* text = nullptr;
    // The name comes back as a Pascal string: a length byte, then the characters. The length is
    // cut to what the handle really holds, so a handle of 5 bytes whose length byte says 9 gives 4
    // characters.
    if (GetComponentInfo(codec, nullptr, name, nullptr, nullptr) == noErr && GetHandleSize(name) > 0)
        text = textOf(reinterpret_cast<const unsigned char*>(*name) + 1,
                      std::min<size_t>(size_t(uint8_t(**name)), size_t(GetHandleSize(name)) - 1));
    DisposeHandle(name);
    return text;
}

// Adds a title and a value label to the content view but returns only the value, as the title
// never changes. Titles end at x 122 and values start at 124. The value has a frame of its own so
// that it can be taller than its title.
NSTextField* addInfoLabel(NSView* content, const char* title, double y, NSRect valueFrame)
{
    NSTextField* name = NSTextField::labelWithString(NSString::string(title));
    name->setFrame(NSMakeRect(12, y, 110, 18));
    content->addSubview(name);
    NSTextField* value = NSTextField::labelWithString(NSSTR(""));
    value->setFrame(valueFrame);
    content->addSubview(value);
    return value;
}

}  // namespace

FileInfoDelegate::FileInfoDelegate()
{
    buildPanel();
}

FileInfoDelegate::~FileInfoDelegate()
{
    // The window holds a plain pointer to this object as its delegate; clearing it keeps a window
    // that outlives the panel object from calling into freed memory.
    if (m_fileInfoWindowPtr)
        m_fileInfoWindowPtr->setDelegate(nullptr);
}

void FileInfoDelegate::buildPanel()
{
    m_fileInfoWindowPtr = NSRef<NSWindow>::adopt(
        new NSWindow(NSMakeRect(80, 80, 460, 200), NSTitledWindowMask | NSClosableWindowMask));
    m_fileInfoWindowPtr->setLevel(NSFloatingWindowLevel);
    m_fileInfoWindowPtr->setDelegate(this);
    NSView* content = m_fileInfoWindowPtr->contentView();
    m_filePathLabelPtr = addInfoLabel(content, "File:", 172, NSMakeRect(124, 172, 330, 18));
    m_filePathLabelPtr->setLineBreakMode(NSLineBreakByTruncatingMiddle);  // the whole path, in the tool tip too
    m_resolutionLabel = addInfoLabel(content, "Resolution:", 150, NSMakeRect(124, 150, 330, 18));
    m_durationLabel = addInfoLabel(content, "Duration:", 128, NSMakeRect(124, 128, 330, 18));
    m_videoLabel = addInfoLabel(content, "Video:", 106, NSMakeRect(124, 106, 330, 18));
    m_scanLabel = addInfoLabel(content, "Scan mode:", 84, NSMakeRect(124, 84, 330, 18));
    m_fieldLabel = addInfoLabel(content, "Field dominance:", 62, NSMakeRect(124, 62, 330, 18));
    // The audio value spans y 8 to 58 and its title 40 to 58, so their tops line up and further
    // track lines run down beside the empty space under the title.
    m_audioDescLabelPtr = addInfoLabel(content, "Audio:", 40, NSMakeRect(124, 8, 330, 50));
}

// The label may be null: the window title is kept as a string here but shown by the window itself.
void FileInfoDelegate::setText(NSRef<NSString>& field, NSTextField* label, NSString* text)
{
    field = text;
    if (label)
        label->setStringValue(text);
}

std::string FileInfoDelegate::durationText(int64_t periods, double fps)
{
    // A rate of zero or less gives 00:00:00:00 instead of a division by zero. For example, 1812
    // periods at 24 fps are 75.5 seconds: 1 minute, 15 seconds, and the remaining 0.5 times 24
    // makes 12 frames, so 00:01:15:12.
    double t = fps > 0 ? double(periods) / fps : 0;
    int hours = int(t / 3600);
    t -= hours * 3600.0;
    int minutes = int(t / 60);
    t -= minutes * 60.0;
    int seconds = int(t);
    int frames = int((t - seconds) * fps);
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", hours, minutes, seconds, frames);
    return text;
}

const char* FileInfoDelegate::scanModeText(uint8_t scanMode)
{
    return scanMode == 1 ? "Progressive" : scanMode == 2 ? "Interlaced" : "Unknown";
}

const char* FileInfoDelegate::fieldDominanceText(uint8_t dominance, uint8_t scanMode)
{
    // The dominance is tested before the scan mode, so a known field order is shown even when the
    // scan mode is 0. With any other dominance, a scan mode of 0 gives "Unknown" and the rest give
    // "None".
    if (dominance == 1 || dominance == 9)
        return "Upper (Odd)";
    if (dominance == 6 || dominance == 14)
        return "Lower (Even)";
    return scanMode != 0 ? "None" : "Unknown";
}

NSString* FileInfoDelegate::videoFormat(Media media) const
{
    Handle description = NewHandle(0);
    GetMediaSampleDescription(media, 1, description);
    NSString* name = NSSTR("No video");
    // The handle starts empty, so a failed or short read stays below this size and keeps "No
    // video". The reference below points into the handle's block, which must therefore live until
    // the name has been made.
    if (GetHandleSize(description) >= Size(sizeof(ImageDescription))) {
        const ImageDescription& image = *reinterpret_cast<ImageDescription*>(*description);
        name = codecName(image.cType);
        // Else the description's name; one that is not valid UTF-8 leaves the label empty.
        if (!name)
            name = textOf(image.name + 1, std::min<size_t>(image.name[0], 31));
        if (!name)
            name = NSSTR("");
    }
    DisposeHandle(description);
    return name;
}

NSString* FileInfoDelegate::audioFormat(Movie movie)
{
    NSStringAttributes measuring{NSFont::systemFontOfSize(12), nullptr};
    std::string lines;
    int written = 0;
    bool anySound = false;
    double widest = 0, height = 0;
    // QuickTime numbers tracks from 1, so the loop includes the count itself.
    for (long i = 1; i <= GetMovieTrackCount(movie); ++i) {
        Media media = GetTrackMedia(GetMovieIndTrack(movie, i));
        OSType type = 0;
        if (!media)
            continue;
        GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (type != SoundMediaType)
            continue;
        // Set before the description is read: a sound track without readable text gives an empty
        // label, not "No audio".
        anySound = true;
        Handle description = NewHandle(0);
        GetMediaSampleDescription(media, 1, description);
        CFStringRef text = nullptr;
        if (QTSoundDescriptionGetProperty(reinterpret_cast<SoundDescriptionHandle>(description),
                                          kQTPropertyClass_SoundDescription,
                                          kQTSoundDescriptionPropertyID_UserReadableText, sizeof text, &text,
                                          nullptr) == noErr && text) {
            // The number counts the lines written, not the movie's tracks: with video as track 1
            // and sound as tracks 2 and 3, the lines say Track 1 and Track 2.
            NSString* line = NSString::stringWithFormat("Track %d: %@\n", ++written, NSString::fromCF(text));
            CFRelease(text);
            NSSize size = NSStringSize(line, measuring);
            widest = std::max(widest, size.width);
            height += size.height / 2;
            lines += line->utf8();
        }
        DisposeHandle(description);
    }
    if (!anySound)
        return NSSTR("No audio");
    NSRect label = m_audioDescLabelPtr->bounds();
    NSRect frame = m_fileInfoWindowPtr->frame();
    // Only the excess is added to the window: a widest line of 400 points against a label of 330
    // adds 70. Shorter text never shrinks it.
    if (widest > label.size.width)
        frame.size.width += widest - label.size.width;
    if (height > label.size.height)
        frame.size.height += height - label.size.height;
    m_fileInfoWindowPtr->setFrame(frame, true);
    return NSString::string(lines);
}

// The element must not be null, as it is read at once. Its path, media and movie may be missing,
// and each then has a text to stand in.
void FileInfoDelegate::setFileElement(PlaylistElementClass* e)
{
    m_elementPtr = e;
    NSString* path = e->filePath() ? e->filePath() : NSSTR("");
    setText(m_titleString, nullptr, NSString::stringWithFormat("File Information - %@", path->lastPathComponent()));
    m_fileInfoWindowPtr->setTitle(m_titleString);
    setText(m_filePathString, m_filePathLabelPtr, path);
    if (m_filePathLabelPtr)
        m_filePathLabelPtr->setToolTip(path);
    setText(m_resolutionString, m_resolutionLabel,
            NSString::stringWithFormat("%dx%d at %5.2f fps", e->width(), e->height(), double(e->movieFps())));
    // Frames that last longer than one period of the rate count as many, so the running time is the movie's.
    const double fps = double(e->movieFps());
    setText(m_durationString, m_durationLabel,
            NSString::string(durationText(e->outputPeriodOf(e->sampleCount(), fps), fps)));
    setText(m_videoFormatString, m_videoLabel, e->media() ? videoFormat(e->media()) : NSSTR("No video"));
    setText(m_audioFormatString, m_audioDescLabelPtr, e->movie() ? audioFormat(e->movie()) : NSSTR("No audio"));
    setText(m_scanMode, m_scanLabel, NSString::string(scanModeText(e->scanMode())));
    setText(m_fieldDominance, m_fieldLabel,
            NSString::string(fieldDominanceText(e->fieldDominance(), e->scanMode())));
}

void FileInfoDelegate::windowWillClose(NSWindow*)
{
    // There may be no application object, and then there is no setting to turn off.
    if (MyApplicationDelegate* application = MyApplicationDelegate::shared())
        application->setShowFileInfo(false);
}
