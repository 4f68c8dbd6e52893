#!/usr/bin/env bash
# Makes the guest that the drivers test boots under QEMU: Debian's kernel
# and the modules of the USB serial chain, taken from the kernel package
# (fetched once and kept in OUT/kernel), and an initramfs with a static
# busybox, the utility with the shared libraries it loads, the example
# files, a larger firmware file and the guest's init.
#
#   prepare.sh OUT BRINDLEHOST SOURCE_DIR
#
# Exits 77 (the test is skipped) when BRINDLE_DRIVERS_TEST=skip, or when a
# tool or the kernel is missing outside CI; under CI=true a missing piece
# fails, since install-deps.sh must have brought it.
set -euo pipefail
out=$1 brindlehost=$2 source_dir=$3
guest_dir="$source_dir/tests/drivers/guest"
mkdir -p "$out"
rm -f "$out/skip-reason"

give_up() {
  echo "drivers test: $1" >&2
  if [ "${CI:-}" = true ] && [ "${BRINDLE_DRIVERS_TEST:-}" != skip ]; then
    exit 1
  fi
  echo "$1" >"$out/skip-reason"
  exit 77
}

[ "${BRINDLE_DRIVERS_TEST:-}" != skip ] || give_up "skipped, as BRINDLE_DRIVERS_TEST=skip asks"
for tool in qemu-system-x86_64 busybox dpkg-deb apt-get gzip objcopy; do
  command -v "$tool" >/dev/null || give_up "$tool is missing (scripts/install-deps.sh installs it)"
done
busybox=$(command -v busybox)
# A dynamically linked busybox would need its own libraries in the guest.
if ldd "$busybox" >/dev/null 2>&1; then
  give_up "$busybox is not the static one (busybox-static)"
fi

modules=(usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio)
kernel="$out/kernel"
if [ ! -f "$kernel/vmlinuz" ]; then
  rm -rf "$kernel" "$out/download"
  # The versioned package that linux-image-amd64 stands for; package lists
  # that are missing or too old to fetch from are brought up to date once.
  fetch() {
    package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}')
    [ -n "$package" ] && (cd "$out/download" && apt-get download -o APT::Sandbox::User=root "$package" >/dev/null)
  }
  mkdir -p "$out/download"
  if ! fetch; then
    apt-get update -qq >/dev/null 2>&1 || true
    fetch || give_up "could not fetch the kernel package ${package:-for linux-image-amd64}"
  fi
  deb=$(ls "$out/download"/*.deb)
  mkdir -p "$out/download/tree" "$kernel/modules"
  patterns=('./boot/vmlinuz-*')
  for module in "${modules[@]}"; do patterns+=("*/$module.ko"); done
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$out/download/tree" --wildcards "${patterns[@]}"
  for module in "${modules[@]}"; do
    find "$out/download/tree" -name "$module.ko" -exec cp {} "$kernel/modules/" \;
    [ -f "$kernel/modules/$module.ko" ] || give_up "$package has no $module.ko"
  done
  cp "$out/download/tree"/boot/vmlinuz-* "$kernel/vmlinuz.part"
  echo "$package" >"$kernel/package"
  rm -rf "$out/download"
  # Last, so that an interrupted fetch is made again.
  mv "$kernel/vmlinuz.part" "$kernel/vmlinuz"
fi

root="$out/root"
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,tmp,etc,modules,examples}
cp "$busybox" "$root/bin/busybox"
cp "$kernel"/modules/*.ko "$root/modules/"
printf '%s\n' "${modules[@]}" >"$root/modules/order"
cp "$brindlehost" "$root/bin/brindlehost"
# The libraries where the loader looks for them: the same paths as here.
ldd "$brindlehost" | awk '/=> \// {print $3} /^\t\/[^ ]+ \(/ {print $1}' | while read -r library; do
  mkdir -p "$root$(dirname "$library")"
  cp -L "$library" "$root$library"
done
cp "$source_dir"/examples/station.cfg "$source_dir"/examples/station.rul "$source_dir"/examples/firmware.hex \
  "$root/examples/"
# A 16 KiB image, whose update lasts long enough to be cut short.
head -c 16384 <(yes 'brindlebox firmware image, long edition ') >"$out/large.bin"
objcopy -I binary -O ihex "$out/large.bin" "$root/examples/large.hex"
rm -f "$out/large.bin"
cp "$guest_dir/init" "$root/init"
chmod 755 "$root/init"
(cd "$root" && find . | "$busybox" cpio -o -H newc 2>/dev/null) | gzip -1 >"$out/initramfs.gz.part"
mv "$out/initramfs.gz.part" "$out/initramfs.gz"
rm -rf "$root"
