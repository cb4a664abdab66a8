// Tasks as the kernel's drivers see them: the task a call runs for, and the kernel's own task.
#pragma once

#include <IOKit/IOTypes.h>

// The kernel's own task: its memory is the kernel's, and it holds every privilege.
extern task_t kernel_task;

// The task the calling thread works for: the client task inside a user-client call, else the kernel task.
task_t current_task();
