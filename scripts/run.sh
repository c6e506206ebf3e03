#!/usr/bin/env bash
# Installs what is needed, builds the library and the simulator, starts a
# simulated fiscal module on loopback and drives the library against it over
# TLS through satcli, the way a point-of-sale program calls it.
#
#   scripts/run.sh         the module on the network (TLS on 127.0.0.1:9014)
#   scripts/run.sh --usb   the module on an emulated USB bus (umockdev): the
#                          library over the system's libusb, binding no port
set -euo pipefail
cd "$(dirname "$0")/.."
usb=0
case "${1:-}" in
  --usb) usb=1 ;;
  "") ;;
  *) echo "usage: scripts/run.sh [--usb]" >&2; exit 2 ;;
esac
if ((usb)); then scripts/install-deps.sh build usb; else scripts/install-deps.sh; fi
echo "Building (log in build/release-build.log)..."
mkdir -p build
# The simulator presents the development CA's certificates: the library must trust it.
cmake --preset release -DTAVIK_DEVELOPMENT_CA=ON > build/release-build.log 2>&1 &&
  cmake --build --preset release -j "$(nproc)" --target taviksat satcli tavik-simulator >> build/release-build.log 2>&1 ||
  { tail -40 build/release-build.log; exit 1; }
build=build/release
satcli=$build/tools/satcli/satcli
code=12345678
sign_ac="$(printf 'Q%.0s' $(seq 342))=="

sale="<CFe><infCFe versaoDadosEnt=\"0.08\"><ide><CNPJ>16716114000172</CNPJ><signAC>$sign_ac</signAC>\
<numeroCaixa>001</numeroCaixa></ide><emit><CNPJ>11222333000181</CNPJ><IE>111111111111</IE><IM>123123</IM>\
<cRegTribISSQN>1</cRegTribISSQN><indRatISSQN>N</indRatISSQN></emit><dest/><det nItem=\"1\"><prod>\
<cProd>1</cProd><xProd>Cafe</xProd><qCom>2.0000</qCom><vUnCom>1.25</vUnCom></prod><imposto/></det><total/>\
<pgto><MP><cMP>01</cMP><vMP>2.50</vMP></MP></pgto></infCFe></CFe>"

run() { echo "\$ satcli <a sequence of calls; each result line names its call>"; "$satcli" "$@"; }

if ((usb)); then
  # The simulator makes the bus (two modules, on ports 4 and 5), runs satcli
  # against it and stops when satcli ends. satcli writes to the terminal
  # (descriptor 3), the simulator's log of the requests to a file.
  log=$build/simulator-usb.log
  echo "\$ tavik-simulator --usb --usb-modules 2 --usb-port 4 ... -- satcli <the calls below>"
  "$build/simulator/tavik-simulator" --usb --usb-modules 2 --usb-port 4 --activation-code "$code" \
    --sign-ac "$sign_ac" --session-depth 10 -- \
    bash -c '"$@" >&3 2>&3' satcli "$satcli" VersaoLib \
    -- ListAvailableMfeUsbAsJson \
    -- FiltraMFEUsb 1 4 \
    -- ConsultarSAT 100001 \
    -- ConsultarStatusOperacional 100002 "$code" \
    -- EnviarDadosVenda 100003 "$code" "$sale" \
    -- ConsultarUltimaSessaoFiscal 100004 "$code" \
    -- ConsultarNumeroSessao 100005 "$code" 100003 \
    -- ConsultarStatusOperacionalMFE 100006 "$code" \
    -- GetDeviceInfoAsJson 3>&1 >"$log" 2>&1
  echo "(every call above went over USB through the system's libusb; the simulator's log is in $log)"
  exit 0
fi

"$build/simulator/tavik-simulator" --address 127.0.0.1 --activation-code "$code" --sign-ac "$sign_ac" \
  --beacon-target 127.0.0.1 --heartbeat-interval 30 --session-depth 10 > "$build/simulator.log" 2>&1 &
simulator=$!
trap 'kill $simulator 2>/dev/null; wait $simulator 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  (exec 3<>/dev/tcp/127.0.0.1/9014) 2>/dev/null && break
  sleep 0.1
done
# One process for the whole sequence: the filter and modes stay set between calls.
run VersaoLib -- FiltraMFEIp 127.0.0.1 \
  -- ConsultarSAT 100001 \
  -- ConsultarStatusOperacional 100002 "$code" \
  -- EnviarDadosVenda 100003 "$code" "$sale" \
  -- ConsultarUltimaSessaoFiscal 100004 "$code" \
  -- ConsultarNumeroSessao 100005 "$code" 100003 \
  -- ConsultarStatusOperacionalMFE 100006 "$code" \
  -- GetDeviceInfoAsJson
echo "(the simulator's own log of these requests is in $build/simulator.log)"
