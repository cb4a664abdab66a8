// Makes the media host rescan the box's player plug-in at its next start.
#pragma once

class PremiereReset {
public:
    // Marks the plug-in's entry of the host's plug-in cache not to be cached nor ignored. A missing or unreadable
    // file, or one whose entries are not dictionaries down to the plug-in's, is left as it is.
    static void writeToPlistAdobe();
};
