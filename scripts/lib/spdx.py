#!/usr/bin/python3
"""Bills of materials (SPDX 2.3, JSON) of the release artefacts, and their
check against what the binaries contain and need.

  spdx.py deb --package P --version V --arch A --build DIR --tree DIR --control FILE --out FILE
      the document of one Debian package, from its tree (the files as
      shipped, stripped) and the build tree that made them
  spdx.py zip --version V --stage DIR --variant NAME=BUILD_DIR... --out FILE
      the document of the Windows zip, from its unpacked tree and the build
      tree of each variant
  spdx.py check-deb DEB SPDX_FILE     the document against the package
  spdx.py check-zip ZIP SPDX_FILE     the document against the zip

Each binary's components are in LINKS below, as the build links them;
their versions are those of the files the build used: the Debian package
that owns the library, header or run-time object the compiler took, or,
for what scripts/build-windows-deps.sh built from Debian's sources, the
source package and version it recorded. The checks read other evidence:
the ELF files' NEEDED entries and the packages owning those libraries, a
DLL's imports and the version texts compiled into it (OpenSSL's, zlib's,
GCC's, libusb's version resource), the packages' Depends, and every
file's checksum.

Environment: SOURCE_DATE_EPOCH (the document's creation time),
TAVIK_SOURCE_REVISION (the source revision), TAVIK_PACKAGE_MAINTAINER (the
supplier).
"""
import argparse
import datetime
import fnmatch
import glob
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import uuid

# Component: display name, SPDX licence expression, what the document says
# of its licence.
COMPONENTS = {
    "fmt": ("fmt", "MIT", "MIT with fmt's exception for embedded object code"),
    "openssl": ("OpenSSL", "Apache-2.0", None),
    "zlib": ("zlib", "Zlib", None),
    "libusb": ("libusb-1.0", "LGPL-2.1-or-later", None),
    "libstdc++": ("GNU C++ library (libstdc++)", "GPL-3.0-or-later WITH GCC-exception-3.1", None),
    "libgcc": ("GCC run-time library (libgcc)", "GPL-3.0-or-later WITH GCC-exception-3.1", None),
    "glibc": ("GNU C library", "LGPL-2.1-or-later", None),
    "mingw-w64-crt": ("mingw-w64 runtime", "ZPL-2.1",
                      "ZPL-2.1 and others (public-domain start-up code, BSD-3-Clause); "
                      "see Debian's /usr/share/doc/mingw-w64-common/copyright"),
    "winpthreads": ("winpthreads", "MIT AND BSD-3-Clause", None),
}

COMPONENT_KEYS = {name: key for key, (name, _, _) in COMPONENTS.items()}

# What each shipped binary is built from: its own source (taviksat's, or a
# component's), the "static" components compiled or linked into it, and the
# "dynamic" ones loaded with it. GoogleTest links only the test programs,
# which are not shipped.
LINKS = {
    "linux": [
        ("libtaviksat.so.*", None, ["fmt"], ["openssl", "zlib", "libusb", "libstdc++", "libgcc", "glibc"]),
        ("satcli", None, [], ["libstdc++", "libgcc", "glibc"]),
        ("tavik-simulator", None, ["fmt"], ["openssl", "zlib", "libstdc++", "libgcc", "glibc"]),
    ],
    "windows": [
        ("taviksat.dll", None, ["fmt", "openssl", "zlib", "libstdc++", "libgcc", "mingw-w64-crt", "winpthreads"],
         ["libusb"]),
        ("libusb-1.0.dll", "libusb", ["libgcc", "mingw-w64-crt"], []),
        ("satcli.exe", None, ["libstdc++", "libgcc", "mingw-w64-crt", "winpthreads"], []),
    ],
}

# Linux: the file of each component the build used, as the compiler finds
# it ("cc:NAME": -print-file-name=NAME; "cache:VARIABLE": a CMake cache
# entry; "header:PATH": PATH under that entry).
LINUX_WITNESSES = {
    "openssl": "cache:OPENSSL_SSL_LIBRARY",
    "zlib": "cache:ZLIB_LIBRARY_RELEASE",
    "libusb": "cache:pkgcfg_lib_LIBUSB_usb-1.0",
    "fmt": "header:TAVIK_FMT_INCLUDE_DIR:fmt/core.h",
    "libstdc++": "cc:libstdc++.so",
    "libgcc": "cc:libgcc_s.so",
    "glibc": "cc:libc.so",
}
# Windows: the toolchain's own parts; OpenSSL, zlib and fmt come from the
# dependency cache, libusb from the libusb-1.0.dll folder.
WINDOWS_WITNESSES = {
    "libstdc++": "cc:libstdc++.a",
    "libgcc": "cc:libgcc.a",
    "mingw-w64-crt": "cc:crt2.o",
    "winpthreads": "cc:libwinpthread.a",
}

# The soname of each NEEDED entry's component, for the check.
SONAMES = [
    (r"libssl\.so\..*|libcrypto\.so\..*", "openssl"),
    (r"libz\.so\..*", "zlib"),
    (r"libusb-1\.0\.so\..*", "libusb"),
    (r"libstdc\+\+\.so\..*", "libstdc++"),
    (r"libgcc_s\.so\..*", "libgcc"),
    (r"libc\.so\..*|libm\.so\..*|ld-linux.*\.so\..*", "glibc"),
]
WINDOWS_SYSTEM_DLLS = re.compile(
    r"(advapi32|bcrypt|crypt32|kernel32|msvcrt|ntdll|user32|ws2_32|setupapi|ole32|shell32|gdi32|winusb)\.dll|api-ms-win-.*")


def fail(message):
    sys.exit(f"spdx.py: {message}")


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def upstream_of(debian_version):
    """1:1.2.13.dfsg-1+deb12u1 -> 1.2.13; 2.36-8cross1 -> 2.36."""
    match = re.match(r"^(?:\d+:)?(\d+(?:\.\d+)*)", debian_version)
    return match.group(1) if match else debian_version


def spdx_id(text):
    return re.sub(r"[^A-Za-z0-9.-]", "-", text)


def digests(path):
    data = open(path, "rb").read()
    return hashlib.sha1(data).hexdigest(), hashlib.sha256(data).hexdigest()


def cmake_cache(build):
    entries = {}
    for line in open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8"):
        match = re.match(r"^([^#/][^:=]*):[A-Z]+=(.*)$", line.rstrip("\n"))
        if match:
            entries[match.group(1)] = match.group(2)
    if "CMAKE_CXX_COMPILER" not in entries:
        # A compiler that a toolchain file names is not cached; CMake records
        # the one it checked in CMakeFiles/<version>/CMakeCXXCompiler.cmake.
        for found in sorted(glob.glob(os.path.join(build, "CMakeFiles", "*", "CMakeCXXCompiler.cmake"))):
            match = re.search(r'^set\(CMAKE_CXX_COMPILER "([^"]+)"\)', open(found, encoding="utf-8").read(), re.M)
            if match:
                entries["CMAKE_CXX_COMPILER"] = match.group(1)
    return entries


def owning_package(path):
    """(binary package with :arch, its version, source package, source version)
    of the Debian package that installed path, or None."""
    for candidate in (os.path.normpath(path), os.path.realpath(path)):
        result = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        if result.returncode == 0:
            package = result.stdout.split(":")[0] if result.stdout.count(":") == 1 else \
                ":".join(result.stdout.split(":")[:2])
            fields = run("dpkg-query", "-W", "-f", "${Package}:${Architecture} ${Version} ${source:Package} "
                         "${source:Version}", package).split()
            return tuple(fields)
    return None


def witness_file(spec, cache):
    kind, _, rest = spec.partition(":")
    if kind == "cache":
        return cache.get(rest)
    if kind == "header":
        variable, _, relative = rest.partition(":")
        return os.path.join(cache.get(variable, ""), relative)
    if kind == "cc":
        return run(cache["CMAKE_CXX_COMPILER"], f"-print-file-name={rest}").strip()
    fail(f"unknown witness {spec}")


def component_from_package(key, path):
    owner = owning_package(path) if path else None
    if owner is None:
        fail(f"{key}: no Debian package owns {path}")
    binary, version, source, source_version = owner
    return {"key": key, "version": version, "binary": binary, "source": source, "source_version": source_version,
            "evidence": path}


# The Debian source package of each component the Windows dependency
# cache builds.
CACHE_SOURCES = {"openssl": "openssl", "zlib": "libz-mingw-w64", "fmt": "fmtlib", "libusb": "libusb-1.0"}


def component_from_record(key, folder):
    """A component of the Windows dependency cache folder, built from a
    Debian source package: as its SOURCES file records it ("name source
    version"), else as its .stamp pins it ("name=version"; libusb-1.0.dll's
    folder: VERSION). A pinned version the mirror no longer served is caught
    by the check, which reads the version compiled into the DLL."""
    record = os.path.join(folder, "SOURCES")
    if os.path.exists(record):
        for line in open(record, encoding="utf-8"):
            words = line.split()
            if len(words) == 3 and words[0] == key:
                return {"key": key, "version": words[2], "binary": None, "source": words[1],
                        "source_version": words[2], "evidence": record}
    pins = {}
    for name in (".stamp", "VERSION"):
        path = os.path.join(folder, name)
        if os.path.exists(path):
            text = open(path, encoding="utf-8").read().split()
            pins.update(word.split("=", 1) for word in text if "=" in word)
            if name == "VERSION" and text:
                pins.setdefault(key, text[0])
    if key not in pins:
        fail(f"{folder} records no version of {key}: rebuild it with scripts/build-windows-deps.sh")
    return {"key": key, "version": pins[key], "binary": None, "source": CACHE_SOURCES[key],
            "source_version": pins[key], "evidence": folder}


def component_package(component, host):
    name, licence, licence_comment = COMPONENTS[component["key"]]
    where = f"the binary package {component['binary']} {component['version']} of " if component["binary"] else ""
    package = {
        "SPDXID": spdx_id(f"SPDXRef-Component-{host}-{component['key']}"),
        "name": name,
        "versionInfo": component["version"],
        "supplier": "Organization: Debian",
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": False,
        "licenseConcluded": licence,
        "licenseDeclared": licence,
        "copyrightText": "NOASSERTION",
        "sourceInfo": f"built from {where}the Debian source package {component['source']} "
                      f"{component['source_version']} (upstream version {upstream_of(component['version'])})",
        "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                          "referenceLocator": f"pkg:deb/debian/{component['source']}@"
                                              f"{component['source_version']}?arch=source"}],
        "comment": f"host {host}; the build took {component['evidence']}",
    }
    if component["binary"]:
        binary, _, arch = component["binary"].partition(":")
        package["externalRefs"].append({"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                                        "referenceLocator": f"pkg:deb/debian/{binary}@{component['version']}"
                                                            f"?arch={arch}"})
    if licence_comment:
        package["licenseComments"] = licence_comment
    return package


def supplier():
    maintainer = os.environ.get("TAVIK_PACKAGE_MAINTAINER", "")
    match = re.match(r"^\s*(.*?)\s*<([^>]+)>\s*$", maintainer)
    return f"Person: {match.group(1)} ({match.group(2)})" if match else "Organization: taviksat developers"


def document(name, described, revision):
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    created = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    namespace = uuid.uuid5(uuid.NAMESPACE_URL, f"taviksat/{name}/{revision}")
    return {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": name,
        "documentNamespace": f"https://spdx.org/spdxdocs/{name}-{namespace}",
        "creationInfo": {"created": created, "creators": ["Tool: taviksat-scripts-lib-spdx.py", supplier()]},
        "documentDescribes": [described],
        "packages": [],
        "files": [],
        "relationships": [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                           "relatedSpdxElement": described}],
    }


def add_files(doc, package, tree, skip, prefix=""):
    """Every regular file of tree but skip, with its checksums, as part of package."""
    sha1s = []
    for directory, folders, names in os.walk(tree):
        folders[:] = sorted(f for f in folders if not (directory == tree and f == "DEBIAN"))
        for file_name in sorted(names):
            path = os.path.join(directory, file_name)
            relative = prefix + os.path.relpath(path, tree)
            if os.path.islink(path) or relative == skip:
                continue
            sha1, sha256 = digests(path)
            sha1s.append(sha1)
            file_id = spdx_id(f"SPDXRef-File-{relative}")
            doc["files"].append({"SPDXID": file_id, "fileName": f"./{relative}",
                                 "checksums": [{"algorithm": "SHA1", "checksumValue": sha1},
                                               {"algorithm": "SHA256", "checksumValue": sha256}],
                                 "licenseConcluded": "NOASSERTION", "copyrightText": "NOASSERTION"})
            doc["relationships"].append({"spdxElementId": package["SPDXID"], "relationshipType": "CONTAINS",
                                         "relatedSpdxElement": file_id})
            package.setdefault("hasFiles", []).append(file_id)
    package["packageVerificationCode"] = {
        "packageVerificationCodeValue": hashlib.sha1("".join(sorted(sha1s)).encode()).hexdigest()}
    if skip:
        package["packageVerificationCode"]["packageVerificationCodeExcludedFiles"] = [f"./{skip}"]


def link_binaries(doc, system, host, components, source_id):
    """The relationships of each shipped binary to what it is built from."""
    ids = {}
    for file_entry in doc["files"]:
        base = os.path.basename(file_entry["fileName"])
        if not file_entry["fileName"].startswith(f"./{host}/") and system == "windows":
            continue
        for pattern, origin, static, dynamic in LINKS[system]:
            if not fnmatch.fnmatch(base, pattern):
                continue
            if origin is None:
                doc["relationships"].append({"spdxElementId": file_entry["SPDXID"],
                                             "relationshipType": "GENERATED_FROM", "relatedSpdxElement": source_id})
            for kind, keys in (("GENERATED_FROM", [origin] if origin else []), ("STATIC_LINK", static),
                               ("DYNAMIC_LINK", dynamic)):
                for key in keys:
                    if key not in ids:
                        package = component_package(components[key], host)
                        doc["packages"].append(package)
                        ids[key] = package["SPDXID"]
                    doc["relationships"].append({"spdxElementId": file_entry["SPDXID"], "relationshipType": kind,
                                                 "relatedSpdxElement": ids[key]})


def source_package(version, revision):
    return {
        "SPDXID": "SPDXRef-Source-taviksat",
        "name": "taviksat",
        "versionInfo": version,
        "supplier": supplier(),
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": False,
        "licenseConcluded": "Apache-2.0",
        "licenseDeclared": "Apache-2.0",
        "copyrightText": "taviksat developers",
        "sourceInfo": f"source revision {revision}",
        "primaryPackagePurpose": "SOURCE",
    }


def control_fields(path):
    fields, last = {}, None
    for line in open(path, encoding="utf-8"):
        if line[:1] in " \t" and last:
            fields[last] += "\n" + line.rstrip("\n")
        elif ":" in line:
            last, _, value = line.partition(":")
            fields[last] = value.strip()
    return fields


def write(doc, out):
    with open(out, "w", encoding="utf-8") as stream:
        json.dump(doc, stream, indent=1, ensure_ascii=False, sort_keys=False)
        stream.write("\n")


def make_deb(args):
    revision = os.environ.get("TAVIK_SOURCE_REVISION", "unknown")
    control = control_fields(args.control)
    name = f"{args.package}_{args.version}_{args.arch}"
    described = spdx_id(f"SPDXRef-Package-{args.package}")
    doc = document(name, described, revision)
    purpose = {"libtaviksat1": "LIBRARY", "libtaviksat-dev": "LIBRARY", "taviksat-tools": "APPLICATION"}
    package = {
        "SPDXID": described,
        "name": args.package,
        "versionInfo": control["Version"],
        "supplier": supplier(),
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": True,
        "licenseConcluded": "NOASSERTION",
        "licenseDeclared": "Apache-2.0",
        "copyrightText": "taviksat developers",
        "sourceInfo": f"taviksat {args.version} for {args.arch}, built from source revision {revision}",
        "primaryPackagePurpose": purpose.get(args.package, "OTHER"),
        "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                          "referenceLocator": f"pkg:deb/taviksat/{args.package}@{control['Version']}"
                                              f"?arch={args.arch}"}],
        "comment": f"Depends: {control.get('Depends', '')}",
    }
    doc["packages"].append(package)
    doc["packages"].append(source_package(args.version, revision))
    add_files(doc, package, args.tree, skip=f"usr/share/doc/{args.package}/{name}.spdx.json")
    cache = cmake_cache(args.build)
    components = {key: component_from_package(key, witness_file(spec, cache))
                  for key, spec in LINUX_WITNESSES.items()}
    link_binaries(doc, "linux", args.arch, components, "SPDXRef-Source-taviksat")
    for dependency in re.findall(r"libtaviksat1 \(= ([^)]+)\)", control.get("Depends", "")):
        doc["packages"].append({"SPDXID": "SPDXRef-Package-libtaviksat1", "name": "libtaviksat1",
                                "versionInfo": dependency, "supplier": supplier(), "downloadLocation": "NOASSERTION",
                                "filesAnalyzed": False, "licenseConcluded": "NOASSERTION",
                                "licenseDeclared": "Apache-2.0", "copyrightText": "taviksat developers",
                                "comment": "the library, from its own package"})
        doc["relationships"].append({"spdxElementId": described, "relationshipType": "DEPENDS_ON",
                                     "relatedSpdxElement": "SPDXRef-Package-libtaviksat1"})
    write(doc, args.out)


def make_zip(args):
    revision = os.environ.get("TAVIK_SOURCE_REVISION", "unknown")
    name = os.path.basename(os.path.normpath(args.stage))
    described = "SPDXRef-Package-taviksat-windows"
    doc = document(name, described, revision)
    package = {
        "SPDXID": described,
        "name": name,
        "versionInfo": args.version,
        "supplier": supplier(),
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": True,
        "licenseConcluded": "NOASSERTION",
        "licenseDeclared": "Apache-2.0",
        "copyrightText": "taviksat developers",
        "sourceInfo": f"taviksat {args.version} for Windows, built from source revision {revision}",
        "primaryPackagePurpose": "LIBRARY",
    }
    doc["packages"].append(package)
    doc["packages"].append(source_package(args.version, revision))
    add_files(doc, package, args.stage, skip=f"{name}.spdx.json")
    for variant_build in args.variant:
        variant, _, build = variant_build.partition("=")
        cache = cmake_cache(build)
        deps = cache["TAVIK_WINDEPS_PREFIX"]
        libusb = cache["TAVIK_WINDEPS_LIBUSB_PREFIX"]
        components = {key: component_from_package(key, witness_file(spec, cache))
                      for key, spec in WINDOWS_WITNESSES.items()}
        for key in ("openssl", "zlib", "fmt"):
            components[key] = component_from_record(key, deps)
        components["libusb"] = component_from_record("libusb", libusb)
        link_binaries(doc, "windows", variant, components, "SPDXRef-Source-taviksat")
    write(doc, args.out)


# ---- checks ------------------------------------------------------------

class Checker:
    def __init__(self, doc):
        self.doc = doc
        self.failures = []
        self.packages = {p["SPDXID"]: p for p in doc["packages"]}
        self.files = {f["fileName"][2:]: f for f in doc["files"]}

    def fail(self, message):
        self.failures.append(message)

    def links(self, file_entry, kind):
        """{component key: SPDX package} that file_entry has kind links to."""
        found = {}
        for relation in self.doc["relationships"]:
            if relation["spdxElementId"] == file_entry["SPDXID"] and relation["relationshipType"] == kind:
                package = self.packages[relation["relatedSpdxElement"]]
                key = COMPONENT_KEYS.get(package["name"], package["name"])
                found[key] = package
        return found

    def check_files(self, tree, skip):
        """Every file of tree is in the document with its checksums, and nothing else is."""
        seen = set()
        for directory, folders, names in os.walk(tree):
            folders[:] = [f for f in folders if not (directory == tree and f == "DEBIAN")]
            for file_name in names:
                path = os.path.join(directory, file_name)
                relative = os.path.relpath(path, tree)
                if os.path.islink(path) or relative == skip:
                    continue
                seen.add(relative)
                entry = self.files.get(relative)
                if entry is None:
                    self.fail(f"{relative} is shipped but not in the document")
                    continue
                sha1, sha256 = digests(path)
                recorded = {c["algorithm"]: c["checksumValue"] for c in entry["checksums"]}
                if recorded.get("SHA1") != sha1 or recorded.get("SHA256") != sha256:
                    self.fail(f"{relative}: the checksums differ from the document's")
        for relative in set(self.files) - seen:
            self.fail(f"the document lists {relative}, which is not shipped")

    def check_licences(self):
        for package in self.doc["packages"]:
            for field in ("licenseDeclared", "licenseConcluded"):
                if not package.get(field):
                    self.fail(f"{package['name']} has no {field}")
            if package["SPDXID"].startswith("SPDXRef-Component-"):
                if "pkg:deb/debian/" not in json.dumps(package.get("externalRefs", [])):
                    self.fail(f"{package['name']} names no Debian source package")

    def report(self, what):
        if self.failures:
            for message in self.failures:
                print(f"FAIL: {what}: {message}", file=sys.stderr)
            sys.exit(1)
        print(f"   bill of materials matches {what}")


def unpack(archive):
    """A temporary folder with archive (a .deb or a zip) unpacked in it."""
    directory = tempfile.mkdtemp(prefix="tavik-spdx.")
    archive = os.path.abspath(archive)
    command = ["dpkg-deb", "-x", archive, directory] if archive.endswith(".deb") else ["unzip", "-q", archive]
    subprocess.run(command, cwd=directory, check=True, capture_output=True)
    return directory


def elf_needed(path, readelf):
    return re.findall(r"\(NEEDED\)[^\[]*\[([^\]]+)\]", run(readelf, "-d", path))


def library_package(soname, multiarch):
    """The installed package of the target architecture that holds soname."""
    for directory in (f"/usr/lib/{multiarch}", f"/lib/{multiarch}", f"/usr/{multiarch}/lib"):
        path = os.path.join(directory, soname)
        if os.path.exists(path):
            owner = owning_package(path)
            if owner:
                return owner
    return None


def check_deb(deb, spdx_file):
    doc = json.load(open(spdx_file, encoding="utf-8"))
    checker = Checker(doc)
    tree = unpack(deb)
    fields = control_fields_from_deb(deb)
    package, version, arch = fields["Package"], fields["Version"], fields["Architecture"]
    name = doc["name"]
    if not name.startswith(f"{package}_") or not name.endswith(f"_{arch}"):
        checker.fail(f"the document is named {name}, not after {package} for {arch}")
    skip = f"usr/share/doc/{package}/{name}.spdx.json"
    inside = os.path.join(tree, skip)
    if not os.path.exists(inside) or open(inside, "rb").read() != open(spdx_file, "rb").read():
        checker.fail(f"the package's docs do not hold this document as {skip}")
    described = [p for p in doc["packages"] if p["SPDXID"] == doc["documentDescribes"][0]]
    if not described or described[0]["name"] != package or described[0]["versionInfo"] != version:
        checker.fail(f"the document describes another package than {package} {version}")
    checker.check_files(tree, skip)
    checker.check_licences()
    multiarch = run("dpkg-architecture", f"-a{arch}", "-qDEB_HOST_MULTIARCH").strip()
    gnu_type = run("dpkg-architecture", f"-a{arch}", "-qDEB_HOST_GNU_TYPE").strip()
    depends = fields.get("Depends", "")
    for relative, entry in checker.files.items():
        path = os.path.join(tree, relative)
        if open(path, "rb").read(4) != b"\x7fELF":
            continue
        dynamic = checker.links(entry, "DYNAMIC_LINK")
        wanted = {}
        for soname in elf_needed(path, f"{gnu_type}-readelf"):
            key = next((k for pattern, k in SONAMES if re.fullmatch(pattern, soname)), None)
            if key is None:
                checker.fail(f"{relative} needs {soname}, which no component stands for")
                continue
            owner = library_package(soname, multiarch)
            if owner is None:
                checker.fail(f"{relative} needs {soname}, which no installed {arch} package holds")
                continue
            wanted[key] = (soname, owner)
        for key, (soname, owner) in wanted.items():
            if key not in dynamic:
                checker.fail(f"{relative} needs {soname} ({owner[2]}), but the document has no dynamic link to {key}")
                continue
            # The run-time library comes from the same source package, at
            # the same upstream version, as what the build took (the cross
            # toolchain's own copies included).
            recorded = dynamic[key]
            if upstream_of(owner[1]) != upstream_of(recorded["versionInfo"]):
                checker.fail(f"{relative}: {soname} is {owner[0]} {owner[1]}, the document says "
                             f"{key} {recorded['versionInfo']}")
            runtime = owner[0].split(":")[0]
            if runtime not in depends and not runtime.endswith("-cross"):
                checker.fail(f"{relative} needs {soname} from {runtime}, which Depends does not name: {depends}")
        for key in set(dynamic) - set(wanted):
            checker.fail(f"the document says {relative} links {key} dynamically; its NEEDED entries do not")
        if "fmt" in checker.links(entry, "STATIC_LINK"):
            strings = run("strings", "-a", path)
            if "invalid format string" not in strings and "argument not found" not in strings:
                checker.fail(f"{relative}: the document says fmt is built in; its texts are not there")
    checker.report(os.path.basename(deb))


def control_fields_from_deb(deb):
    fields = {}
    for line in run("dpkg-deb", "-f", deb).splitlines():
        if ":" in line and line[:1] not in " \t":
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def pe_strings(path):
    return run("strings", "-a", path), run("strings", "-a", "-el", path)


def check_zip(zip_file, spdx_file):
    doc = json.load(open(spdx_file, encoding="utf-8"))
    checker = Checker(doc)
    directory = unpack(zip_file)
    name = os.path.basename(zip_file)[:-len(".zip")]
    if doc["name"] != name:
        checker.fail(f"the document is named {doc['name']}, not after the zip")
    tree = os.path.join(directory, name)
    skip = f"{name}.spdx.json"
    if open(os.path.join(tree, skip), "rb").read() != open(spdx_file, "rb").read():
        checker.fail(f"the zip does not hold this document as {skip}")
    checker.check_files(tree, skip)
    checker.check_licences()
    objdump = {"x64": "x86_64-w64-mingw32-objdump", "x86-cdecl": "i686-w64-mingw32-objdump",
               "x86-stdcall": "i686-w64-mingw32-objdump"}
    for relative, entry in checker.files.items():
        variant, _, rest = relative.partition("/")
        base = os.path.basename(rest)
        if not base.endswith((".dll", ".exe")) or variant not in objdump:
            continue
        path = os.path.join(tree, relative)
        static, dynamic = checker.links(entry, "STATIC_LINK"), checker.links(entry, "DYNAMIC_LINK")
        ascii_text, wide_text = pe_strings(path)
        imports = {i.lower() for i in re.findall(r"DLL Name: (\S+)", run(objdump[variant], "-p", path))}
        for imported in sorted(imports):
            if imported == "libusb-1.0.dll":
                if "libusb" not in dynamic:
                    checker.fail(f"{relative} imports libusb-1.0.dll; the document has no dynamic link to libusb")
            elif not WINDOWS_SYSTEM_DLLS.fullmatch(imported):
                checker.fail(f"{relative} imports {imported}, which is no Windows DLL and not in the document")
        if "libusb" in dynamic and "libusb-1.0.dll" not in imports:
            checker.fail(f"the document says {relative} loads libusb; it does not import libusb-1.0.dll")
        # Version texts compiled in, against the document's versions.
        # OpenSSL 3 keeps its version as a bare text (what its providers
        # report), zlib in its copyright lines.
        evidence = {
            "openssl": re.findall(r"^(3\.\d+\.\d+)$", ascii_text, re.M),
            "zlib": re.findall(r"(?:in|de)flate (\d+\.\d+\.\d+) Copyright", ascii_text),
        }
        for key, versions in evidence.items():
            if key in static:
                upstream = upstream_of(static[key]["versionInfo"])
                if not versions:
                    checker.fail(f"{relative}: the document says {key} is linked in; no version text of it is there")
                elif set(versions) != {upstream}:
                    checker.fail(f"{relative} carries {key} {sorted(set(versions))}, the document says {upstream}")
            elif versions:
                checker.fail(f"{relative} carries {key} {sorted(set(versions))}; the document does not list it")
        # The GCC that compiled the C++ runtime names itself in every object
        # ("GCC: (GNU) 12-posix"); the mingw-w64 runtime's own objects may
        # name an older one.
        if "libstdc++" in static:
            major = upstream_of(static["libstdc++"]["versionInfo"]).split(".")[0]
            if major not in re.findall(r"GCC: \(GNU\) (\d+)", ascii_text):
                checker.fail(f"{relative}: no object compiled by GCC {major}, whose libstdc++ the document names")
        if "mingw-w64-crt" in static and "Mingw-w64 runtime failure" not in ascii_text:
            checker.fail(f"{relative}: the document says the mingw-w64 runtime is linked in; its texts are not there")
        if base == "libusb-1.0.dll":
            origin = checker.links(entry, "GENERATED_FROM")
            built = re.findall(r"^(\d+\.\d+\.\d+)\.\d+$", wide_text, re.M)
            recorded = upstream_of(origin["libusb"]["versionInfo"]) if "libusb" in origin else None
            if not built or recorded not in built:
                checker.fail(f"{relative}'s version resource says {built}, the document libusb {recorded}")
    checker.report(os.path.basename(zip_file))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    deb = commands.add_parser("deb")
    for option in ("--package", "--version", "--arch", "--build", "--tree", "--control", "--out"):
        deb.add_argument(option, required=True)
    windows = commands.add_parser("zip")
    for option in ("--version", "--stage", "--out"):
        windows.add_argument(option, required=True)
    windows.add_argument("--variant", action="append", required=True)
    for command in ("check-deb", "check-zip"):
        check = commands.add_parser(command)
        check.add_argument("artefact")
        check.add_argument("spdx")
    args = parser.parse_args()
    if args.command == "deb":
        make_deb(args)
    elif args.command == "zip":
        make_zip(args)
    elif args.command == "check-deb":
        check_deb(args.artefact, args.spdx)
    else:
        check_zip(args.artefact, args.spdx)


if __name__ == "__main__":
    main()
