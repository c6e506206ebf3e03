# How this machine runs 32-bit x86 Linux programs, which Wine's 32-bit side
# is (the loader of every 32-bit Windows test). Sourced by test-windows.sh.
#   detect_x86_execution  sets x86_execution to "native", "emulated"
#                         (qemu-i386 through binfmt_misc) or "none".
# Some kernels (a guest without 32-bit compatibility mode) refuse i386 ELF
# programs with "Exec format error"; qemu-user then runs them, some fifty
# times slower, and with crashes of its own in Wine's threads. Where the
# kernel runs them itself but a qemu-i386 entry would take them, the entry
# is switched off for the run (restore_x86_execution puts it back). Where
# neither works and we are root, qemu-i386-static is registered for this
# boot, as binfmt-support registers the other architectures.

qemu_i386_entry=/proc/sys/fs/binfmt_misc/qemu-i386
# The magic and mask of a 32-bit little-endian x86 ELF executable or shared
# object, as qemu's binfmt configuration gives them for i386.
qemu_i386_magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
qemu_i386_mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
x86_execution=none
x86_entry_switched_off=0

x86_probe() { timeout 120 /usr/lib/wine/wine --version >/dev/null 2>&1; }

detect_x86_execution() {
  if [ -e "$qemu_i386_entry" ] && grep -qx enabled "$qemu_i386_entry"; then
    x86_execution=emulated
    if [ -w "$qemu_i386_entry" ]; then
      echo 0 >"$qemu_i386_entry"
      if x86_probe; then
        x86_execution=native
        x86_entry_switched_off=1
      else
        echo 1 >"$qemu_i386_entry"
      fi
    fi
    return 0
  fi
  if x86_probe; then
    x86_execution=native
    return 0
  fi
  if [ -x /usr/bin/qemu-i386-static ] && [ "$(id -u)" = 0 ]; then
    [ -e /proc/sys/fs/binfmt_misc/register ] ||
      mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null || true
    if [ -w /proc/sys/fs/binfmt_misc/register ]; then
      printf ':qemu-i386:M::%s:%s:/usr/bin/qemu-i386-static:F\n' "$qemu_i386_magic" "$qemu_i386_mask" \
        >/proc/sys/fs/binfmt_misc/register 2>/dev/null || true
      x86_probe && x86_execution=emulated
    fi
  fi
  return 0
}

restore_x86_execution() {
  if [ "$x86_entry_switched_off" = 1 ]; then
    echo 1 >"$qemu_i386_entry"
    x86_entry_switched_off=0
  fi
}
