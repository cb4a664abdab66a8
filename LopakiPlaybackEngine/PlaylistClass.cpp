/*
 * Keeps movie elements in order together with a running total of their in-to-out lengths. Adding
 * and removing change that total by one element's length, while computeDuration rebuilds it from
 * the elements. The first element appended to an empty list gives it its picture format and frame
 * rate. Lookups go by position or by movie id and answer null when nothing fits.
 */
#include "PlaylistClass.h"

PlaylistClass::PlaylistClass() : m_movieArray(NSRef<NSMutableArray>::adopt(new NSMutableArray)) {}

PlaylistClass::~PlaylistClass() = default;

PlaylistClass* PlaylistClass::playlistWithElement(PlaylistElementClass* element)
{
    auto* playlist = new PlaylistClass;
    playlist->appendMovie(element);
    // Hands the reference from new to the autorelease pool, so a caller that keeps the playlist
    // must retain it.
    playlist->autorelease();
    return playlist;
}

PlaylistClass* PlaylistClass::playlistWithPath(NSString* path)
{
    auto* playlist = new PlaylistClass;
    playlist->m_playlistPath = path;
    playlist->autorelease();
    return playlist;
}

void PlaylistClass::appendMovie(PlaylistElementClass* element)
{
    m_movieArray->addObject(element);
    m_durationInFrames += element->inToOutDurationInFrames();
    // Tested after the add, so 1 means the list was empty before; later elements leave the format
    // and rate alone.
    if (m_movieArray->count() == 1) {
        setResolution(element->width(), element->height(), element->isSdAnamorphic(), element->isInterlaced(),
                      element->isFirstFieldTop());
        m_frameRate = element->movieFps();
    }
}

void PlaylistClass::insertMovie(PlaylistElementClass* element, uint32_t index)
{
    m_movieArray->insertObject(element, index);
    m_durationInFrames += element->inToOutDurationInFrames();
}

void PlaylistClass::removeMovie(int32_t movieId)
{
    for (NSUInteger index = 0; index < m_movieArray->count(); ++index) {
        PlaylistElementClass* element = getMovieByIndex(uint32_t(index));
        if (element->movieId() == movieId) {
            // The length has to be read before the removal, which may free the element. Returning
            // at once leaves any later element of the same id in place; an unknown id changes
            // nothing.
            m_durationInFrames -= element->inToOutDurationInFrames();
            m_movieArray->removeObjectAtIndex(index);
            return;
        }
    }
}

PlaylistElementClass* PlaylistClass::getMovieByIndex(uint32_t index) const
{
    if (index >= m_movieArray->count())
        return nullptr;
    return static_cast<PlaylistElementClass*>(m_movieArray->objectAtIndex(index));
}

uint32_t PlaylistClass::getMovieCount() const
{
    return uint32_t(m_movieArray->count());
}

PlaylistElementClass* PlaylistClass::getNextMovieById(int32_t movieId) const
{
    // Written as index + 1 < count because count - 1 would wrap to 4294967295 for an empty list.
    // The last element has no successor and so ends in null.
    for (uint32_t index = 0; index + 1 < getMovieCount(); ++index) {
        if (getMovieByIndex(index)->movieId() == movieId)
            return getMovieByIndex(index + 1);
    }
    return nullptr;
}

void PlaylistClass::setResolution(int32_t width, int32_t height, bool isSdAnamorphic, bool isInterlaced,
                                  bool isFirstFieldTop)
{
    m_width = width;
    m_height = height;
    m_isSdAnamorphic = isSdAnamorphic;
    m_isInterlaced = isInterlaced;
    m_isFirstFieldTop = isFirstFieldTop;
}

void PlaylistClass::getResolution(int32_t* width, int32_t* height, bool* isSdAnamorphic, bool* isInterlaced,
                                  bool* isFirstFieldTop) const
{
    *width = m_width;
    *height = m_height;
    *isSdAnamorphic = m_isSdAnamorphic;
    *isInterlaced = m_isInterlaced;
    *isFirstFieldTop = m_isFirstFieldTop;
}

// Sums the in and out points as they are now, for use when they have changed since the elements
// were added.
void PlaylistClass::computeDuration()
{
    m_durationInFrames = 0;
    for (uint32_t index = 0; index < getMovieCount(); ++index)
        m_durationInFrames += getMovieByIndex(index)->inToOutDurationInFrames();
}
