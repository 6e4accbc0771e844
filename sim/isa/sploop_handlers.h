// The software-pipelined loop forms: the three loop starts, the two body ends and the two unit
// masks. They only set the loop buffer's state up; the Ferrin run loops run the loop.
#pragma once

void exec_sploop();
void exec_sploopd();
void exec_sploopw();
void exec_spkernel();
void exec_spkernelr();
void exec_spmask();
void exec_spmaskr();
