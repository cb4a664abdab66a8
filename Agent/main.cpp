// The settings agent, com.velnor.kdt.Agent: started at log-in by the user's agent unit, reads no arguments.
#include "Agent.h"

int main()
{
    return RunAgent();
}
