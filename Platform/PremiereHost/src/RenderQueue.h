// Render requests: answered at once, or queued and answered on the host's render thread, each pending request
// exactly once (NULL frame when canceled before it was made) and never before the request call returned.
#pragma once

#include <PremiereHost/PlayerInterface.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

class NSCondition;
class NSThread;

namespace PremiereHost {

class RenderQueue {
public:
    enum class Mode { Later, AtOnce, Refuse };
    static RenderQueue& shared();

    // `delaySeconds` of machine time before each frame queued is made: a slow host.
    void configure(Mode mode, double delaySeconds);
    int32_t request(int32_t playerID, PlayerTime time, void* context, int32_t* requestID, PlayerPPixHand* frame,
                    const uint32_t* formats, int32_t formatCount, const PlayerRect16* rect);
    int32_t cancel(int32_t playerID, int32_t requestID);
    int32_t registerCallback(int32_t playerID, PlayerRenderCallback callback);
    // Before the player's instance goes: its new requests are refused, those pending are answered as canceled,
    // and this returns once every answer was given (a playing instance asks for frames on every tick).
    void retire(int32_t playerID);
    // Answers what is left as canceled and ends the thread.
    void stop();

private:
    struct Request {
        int32_t id;
        int32_t playerID;
        PlayerTime time;
        void* context;
        std::vector<uint32_t> formats;
        PlayerRect16 rect;
        PlayerRenderCallback callback;
        bool returned = false;
        bool canceled = false;
    };
    RenderQueue();
    void run();
    void answer(Request& request);
    bool pendingFor(int32_t playerID) const;

    NSCondition* m_condition;
    NSThread* m_thread = nullptr;
    Mode m_mode = Mode::Later;
    double m_delay = 0;
    int32_t m_nextID = 1;
    bool m_stopping = false;
    std::deque<Request> m_queue;
    int32_t m_answering = 0;  // the player whose request the thread answers now, or 0
    std::map<int32_t, PlayerRenderCallback> m_callbacks;
    std::set<int32_t> m_retired;  // players whose instance was disposed or is being disposed
};

}  // namespace PremiereHost
