// Image description properties: the extensions 'fiel', 'clap', 'pasp', 'colr' (of type 'nclc') and 'gama' read and
// set by value in native order; the description keeps them big-endian, as files hold them.
#include "ByteOrder.h"

#include <QuickTime/Movies.h>

#include <cstring>
#include <vector>

using namespace QuickTimeLayer;

namespace {

// Maps property values onto image description extensions by means of a table. A row of kForms ties
// a property to the extension that stores it and to the byte widths of its fields, and both the
// size checks and the byte swapping come from those widths. The three calls look up the row with
// formOf and test the handle with isDescription, then report on the property, read the first
// extension that fits, or replace the extensions of that type. Extension data passes through
// temporary handles that are disposed of here.
struct PropertyForm {
    QTPropertyID id;
    OSType extension;
    std::vector<int> fields;  // widths of the value's fields, in order
};

// The widths add up to 2, 32, 8, 10 and 4 bytes. A value is copied as one run of bytes, so a new
// row must describe fields with no padding between them.
const PropertyForm kForms[] = {
    {kICMImageDescriptionPropertyID_FieldInfo, kFieldInfoImageDescriptionExtension, {1, 1}},
    {kICMImageDescriptionPropertyID_CleanAperture, kCleanApertureImageDescriptionExtension, {4, 4, 4, 4, 4, 4, 4, 4}},
    {kICMImageDescriptionPropertyID_PixelAspectRatio, kPixelAspectRatioImageDescriptionExtension, {4, 4}},
    {kICMImageDescriptionPropertyID_NCLCColorInfo, kColorInfoImageDescriptionExtension, {4, 2, 2, 2}},
    {kICMImageDescriptionPropertyID_GammaLevel, 'gama', {4}},
};

const PropertyForm* formOf(QTPropertyClass propClass, QTPropertyID id)
{
    if (propClass != kQTPropertyClass_ImageDescription)
        return nullptr;
    for (const PropertyForm& form : kForms)
        if (form.id == id)
            return &form;
    return nullptr;
}

size_t sizeOf(const PropertyForm& form)
{
    size_t size = 0;
    for (int width : form.fields)
        size += static_cast<size_t>(width);
    return size;
}

// Native fields to big-endian, or back: the same byte reversal of each field.
void swapFields(const PropertyForm& form, uint8_t* bytes)
{
    for (int width : form.fields) {
        // Reverses one field in place: width 4 swaps bytes 0 and 3, then 1 and 2. Width 1 makes no
        // swap, so the two 'fiel' bytes stay as they are.
        for (int i = 0; i < width / 2; ++i)
            std::swap(bytes[i], bytes[width - 1 - i]);
        bytes += width;
    }
}

bool isDescription(ImageDescriptionHandle desc)
{
    long count;
    // The count is not used; the call serves as a test, since it fails for a handle that holds no
    // description. Type 0 asks for every type.
    return CountImageDescriptionExtensionType(desc, 0, &count) == noErr;
}

}  // namespace

extern "C" {

OSStatus ICMImageDescriptionGetPropertyInfo(ImageDescriptionHandle desc, QTPropertyClass inPropClass,
    QTPropertyID inPropID, QTPropertyValueType* outPropType, ByteCount* outPropValueSize, UInt32* outPropertyFlags)
{
    const PropertyForm* form = formOf(inPropClass, inPropID);
    // Tested before form, so a bad handle is reported as paramErr even when the property is
    // unknown too.
    if (!isDescription(desc))
        return paramErr;
    if (!form)
        return kQTPropertyNotSupportedErr;
    if (outPropType)
        *outPropType = inPropID;
    if (outPropValueSize)
        *outPropValueSize = sizeOf(*form);
    if (outPropertyFlags)
        *outPropertyFlags = 3;  // readable and settable
    return noErr;
}

OSStatus ICMImageDescriptionGetProperty(ImageDescriptionHandle desc, QTPropertyClass inPropClass, QTPropertyID inPropID,
    ByteCount inPropValueSize, QTPropertyValuePtr outPropValueAddress, ByteCount* outPropValueSizeUsed)
{
    const PropertyForm* form = formOf(inPropClass, inPropID);
    if (!isDescription(desc))
        return paramErr;
    if (!form)
        return kQTPropertyNotSupportedErr;
    size_t size = sizeOf(*form);
    // A larger buffer is accepted, and only the first size bytes of it are written.
    if (inPropValueSize < size || !outPropValueAddress)
        return kQTPropertyBadValueSizeErr;
    Handle extension = nullptr;
    // Indexes start at 1, and the first failing call ends the search. That call leaves extension
    // null, so nothing is left to dispose of after the loop.
    for (long index = 1;
         GetImageDescriptionExtension(desc, &extension, static_cast<long>(form->extension), index) == noErr; ++index) {
        // The length is tested first, so readBig32 has its four bytes. A longer extension also
        // fits and its tail is ignored, while a 'colr' of a type other than 'nclc' is passed over.
        bool matches = GetHandleSize(extension) >= static_cast<Size>(size)
            && (form->id != kICMImageDescriptionPropertyID_NCLCColorInfo
                || readBig32(reinterpret_cast<const uint8_t*>(*extension)) == 'nclc');
        if (matches) {
            memcpy(outPropValueAddress, *extension, size);
            swapFields(*form, static_cast<uint8_t*>(outPropValueAddress));
        }
        // Each pass receives its own copy, so it is released whether it matched or not.
        DisposeHandle(extension);
        if (matches) {
            if (outPropValueSizeUsed)
                *outPropValueSizeUsed = size;
            return noErr;
        }
    }
    return noSuchImageDescriptionExtension;
}

// Replaces the extension of the property's type (every one of them) with the value.
OSStatus ICMImageDescriptionSetProperty(ImageDescriptionHandle desc, QTPropertyClass inPropClass, QTPropertyID inPropID,
    ByteCount inPropValueSize, ConstQTPropertyValuePtr inPropValue)
{
    const PropertyForm* form = formOf(inPropClass, inPropID);
    if (!isDescription(desc))
        return paramErr;
    if (!form)
        return kQTPropertyNotSupportedErr;
    size_t size = sizeOf(*form);
    if (inPropValueSize != size || !inPropValue)
        return kQTPropertyBadValueSizeErr;
    // The swap works in place and the caller's value is const, so it is done on a copy.
    std::vector<uint8_t> value(
        static_cast<const uint8_t*>(inPropValue), static_cast<const uint8_t*>(inPropValue) + size);
    swapFields(*form, value.data());
    Handle extension = nullptr;
    // Made before the old extensions are removed, so that running out of memory here leaves the
    // description unchanged.
    if (OSErr error = PtrToHand(value.data(), &extension, static_cast<long>(size)))
        return error;
    // The index stays 1 because each removal moves the next extension of the type into first
    // place; the loop ends when none is left.
    while (RemoveImageDescriptionExtension(desc, static_cast<long>(form->extension), 1) == noErr) {
    }
    OSErr error = AddImageDescriptionExtension(desc, extension, static_cast<long>(form->extension));
    // Adding copies the bytes into the description, so this handle is still ours to release.
    DisposeHandle(extension);
    return error;
}

}  // extern "C"
