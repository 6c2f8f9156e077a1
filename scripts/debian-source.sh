# shellcheck shell=bash
# shellcheck disable=SC2034  # the variables set here are for the scripts that source it
# Sourced, not run, by the scripts that cross-build a dependency for Windows
# from Debian's own source package, of the version the Linux build uses:
#
#   debian_source_version PATTERN
#       The newest installed binary package matching PATTERN (a dpkg-query
#       pattern) decides. Sets srcpkg and srcver (its source package and
#       version as dpkg has them), debver (no epoch: 1.74.0+ds1-21), origver
#       (no Debian revision: 1.74.0+ds1) and upver (no +ds1 or the like: 1.74.0).
#   debian_source_done DIR / debian_source_stamp DIR
#       Whether DIR was made from srcver / say that it was. The stamp holds
#       the Debian version, so a package update rebuilds.
#   debian_source_fetch DIR
#       Sets orig and debtar to the package's tarballs in DIR, downloading
#       them from the Debian archives apt has configured unless they are there.
#   debian_source_patch SRC PATCHES
#       Applies the patches of Debian's series file in PATCHES to the tree
#       SRC, skipping those wholly outside what SRC holds (SRC may be a part
#       of the source: build tools and docs left out).
#   die MESSAGE
#       Ends the script, naming it.

die() { echo "$(basename "$0" .sh): $*" >&2; exit 1; }

debian_sudo=()
[[ $(id -u) -eq 0 ]] || debian_sudo=(sudo)

debian_source_version() {
  local pattern=$1
  srcpkg='' srcver=''
  read -r srcpkg srcver < <(
    dpkg-query -W -f='${db:Status-Status} ${source:Package} ${source:Version}\n' \
      "$pattern" 2>/dev/null | awk '$1 == "installed" { print $2, $3 }' | sort -V | tail -n1
  ) || true
  [[ -n "$srcpkg" ]] || die "no $pattern package installed"
  debver=${srcver#*:}
  origver=${debver%-*}
  upver=${origver%%[+~]*}
}

debian_source_done() { [[ -f $1/.complete && $(<"$1/.complete") == "$srcver" ]]; }
debian_source_stamp() { echo "$srcver" >"$1/.complete"; }

debian_source_fetch() {
  local dir=$1
  mkdir -p "$dir"
  if ! debian_find_tarballs "$dir"; then
    debian_have_source || debian_enable_deb_src
    debian_have_source || die "apt has no source for $srcpkg $srcver"
    echo "Downloading the $srcpkg $srcver source package..." >&2
    # As root apt cannot drop to its _apt user in a folder it does not own;
    # the warning about that is harmless.
    (cd "$dir" && apt-get source -qq --download-only "$srcpkg=$srcver" 2>&1 |
       grep -v 'unsandboxed as root' >&2 || true)
    debian_find_tarballs "$dir" || die "download of $srcpkg $srcver failed"
  fi
}

debian_source_patch() {
  local src=$1 patches=$2 p pf f have miss
  # A patch either lies wholly in what was unpacked (apply it) or wholly
  # outside (skip it).
  while read -r p _; do
    [[ -n $p && $p != \#* ]] || continue
    pf=$patches/$p
    have=0 miss=0
    while read -r f; do
      if [[ -e $src/$f ]]; then have=$((have + 1)); else miss=$((miss + 1)); fi
    done < <(sed -nE 's,^\+\+\+ [^/]+/([^\t ]+).*,\1,p' "$pf")
    if ((have > 0 && miss == 0)); then
      patch -d "$src" -p1 -s --batch --no-backup-if-mismatch <"$pf" ||
        die "Debian patch $p does not apply"
    elif ((have > 0)); then
      die "Debian patch $p touches both unpacked and missing files"
    fi
  done <"$patches/series"
}

debian_find_tarballs() {
  orig=$(compgen -G "$1/${srcpkg}_${origver}.orig.tar.*" | head -n1 || true)
  debtar=$(compgen -G "$1/${srcpkg}_${debver}.debian.tar.*" | head -n1 || true)
  [[ -n $orig && -n $debtar ]]
}

debian_have_source() {
  # No grep -q: it would close the pipe early and pipefail would report that.
  apt-cache showsrc --only-source "$srcpkg" 2>/dev/null | grep -x "Version: $srcver" >/dev/null
}

# apt-get source needs deb-src entries. Add them for the Debian archives
# already configured, in a file of our own, unless they are there already.
debian_enable_deb_src() {
  local d=/etc/apt/sources.list.d
  local out_sources=$d/cross-build-deb-src.sources out_list=$d/cross-build-deb-src.list
  local tmp_sources tmp_list f
  tmp_sources=$(mktemp); tmp_list=$(mktemp)
  # deb822 files: copy each enabled Debian stanza of type deb as deb-src.
  for f in "$d"/*.sources; do
    [[ -f $f && $f != "$out_sources" ]] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      {
        deb = 0; debian = 0; off = 0; body = ""
        for (i = 1; i <= NF; i++) {
          line = $i
          if (line ~ /^[ \t]*#/) continue
          if (line ~ /^Types:/) { if (line ~ /[ \t]deb([ \t]|$)/) deb = 1; continue }
          if (line ~ /^Enabled:[ \t]*no/) off = 1
          if (line ~ /^URIs:/ && line ~ /\/debian(-security|-ports)?\/?([ \t]|$)/) debian = 1
          body = body line "\n"
        }
        if (deb && debian && !off) printf "Types: deb-src\n%s\n", body
      }' "$f" >>"$tmp_sources"
  done
  # One-line format: sources.list and *.list.
  for f in /etc/apt/sources.list "$d"/*.list; do
    [[ -f $f && $f != "$out_list" ]] || continue
    sed -nE 's,^[ \t]*deb([ \t]+(\[[^]]*\][ \t]+)?[a-z+]+://[^ \t]*/debian(-security|-ports)?/?[ \t].*)$,deb-src\1,p' \
      "$f" >>"$tmp_list"
  done
  [[ -s $tmp_sources || -s $tmp_list ]] || { rm -f "$tmp_sources" "$tmp_list"; die "no Debian archive found in /etc/apt"; }
  if [[ -s $tmp_sources ]]; then "${debian_sudo[@]}" install -m 644 "$tmp_sources" "$out_sources"; fi
  if [[ -s $tmp_list ]]; then "${debian_sudo[@]}" install -m 644 "$tmp_list" "$out_list"; fi
  rm -f "$tmp_sources" "$tmp_list"
  "${debian_sudo[@]}" apt-get update -qq
}
