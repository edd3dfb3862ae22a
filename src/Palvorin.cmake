# Palvorin.exe, the window program: built by the Windows toolchain only.
