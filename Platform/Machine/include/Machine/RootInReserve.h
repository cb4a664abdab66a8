// A process that holds root's rights for a person (a set-user-ID root program, one pkexec started for its caller)
// acts as the person and takes root on only for the act that needs it, on the thread that does it.
#pragma once

namespace Machine {

// Whether root is this process's saved user while the real user is a person: root can be taken back.
bool holdsRootInReserve();

// In a set-user-ID root program (real user a person, effective root): every thread's effective and file-system user
// becomes the real one, root staying the saved user alone. Nothing changes in a process whose effective user is not
// root or whose real user is. False when the change failed: the program must not go on.
bool keepRootInReserve();

// This thread's effective (and so file-system) user and group root for its life, where root is held in reserve; the
// person's again when it goes, and a thread that cannot get them back ends the process. The C library would change
// every thread's ids: the kernel's calls change the calling thread's alone. Root itself stays root.
class RootForThisThread {
public:
    RootForThisThread();
    ~RootForThisThread();
    RootForThisThread(const RootForThisThread&) = delete;
    RootForThisThread& operator=(const RootForThisThread&) = delete;

    // False when this thread does not act as root: do nothing that needs root then.
    bool ok() const { return m_ok; }

private:
    bool m_raised = false;
    bool m_ok = false;
};

}  // namespace Machine
