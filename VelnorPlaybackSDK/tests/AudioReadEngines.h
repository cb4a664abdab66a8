// Runs the audio read engine of every box, as the audio driver's output engine does once it is loaded.
#pragma once

namespace SdkTest {

// Programs do not load the audio driver yet; without its output engine, the SDK's audio would go nowhere.
void runAudioReadEngines();

}  // namespace SdkTest
