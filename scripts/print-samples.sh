#!/bin/sh
# Draws the pictures of the printed forms in docs/ (the first page of each) from a
# throw-away store filled through kelbra-cli: usage scripts/print-samples.sh [BUILD]. Needs
# pdftoppm (poppler-utils).
set -e
BUILD=${1:-build}
CLI="$BUILD/src/cli/kelbra-cli"
DOCS=$(dirname "$0")/../docs
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
DB="$W/samples.fdb"
"$CLI" --home "$W" new-store "$DB" >/dev/null
sql() { printf 'ExecSql()\n%s\n^\n' "$1"; }
{
  printf '\357\273\277' # UTF-8
  sql "UPDATE PARTS SET LNAM='ООО Ромашка', ADDRESS='г. Тверь, ул. Ленина, 1', TEL='(4822) 55-12-34', EMAIL='zakaz@romashka.ru', INBANK='Сбербанк', CITY='Тверь', RS='40702810000000001234', MFO='044525225', INDN='6901234567', FDIR='Иванов И. И.', FBUH='Петрова А. С.' WHERE PRKEY=0"
  sql "INSERT INTO PARTS (PRKEY, TYP, LNAM, ADDRESS, TEL) VALUES (9001, 1, 'ЗАО Фармсклад', 'г. Москва, Складской пр., 7', '(495) 123-45-67')"
  sql "INSERT INTO PARTS (PRKEY, TYP, LNAM, ADDRESS) VALUES (9002, 2, 'Аптека №5', 'г. Тверь, пр. Мира, 12')"
  sql "INSERT INTO OPER (PRKEY, TYP, NUM, DAT1, LPART, PRN, COMMENT) VALUES (9101, 1, '118', '05.03.2026', 9001, 0, 'Доставка до 12:00')"
  sql "INSERT INTO OPER (PRKEY, TYP, NUM, DAT1, LPART, PRN, COMMENT) VALUES (9102, 2, '42', '05.03.2026', 9002, 0, 'Позвонить перед отгрузкой')"
  n=0
  for line in "Аспирин 500 мг таб. №10|Байер|уп|20|35.5|A-500" \
              "Бинт стерильный 7 м x 14 см|Навтекс|шт|50|18.2|B-714" \
              "Йод раствор спиртовой 5% 25 мл|Тульская ФФ|фл|30|22.75|J-25" \
              "Цитрамон П таб. №10|Фармстандарт|уп|40|12.4|C-10" \
              "Раствор натрия хлорида 0,9% для инфузий 250 мл, флакон полиэтиленовый|Гематек|фл|24|48.9|N-250"; do
    n=$((n + 1))
    IFS='|'; set -- $line; unset IFS
    sql "INSERT INTO DETAIL (PRKEY, LKOP, LNAM, PRODUCER, EI, KOL, CENA, SKOD) VALUES (920$n, 9101, '$1', '$2', '$3', $4, $5, '$6')"
    note=""
    [ $n -le 2 ] && note="$4ед. || $1 || ЗАО Фармсклад || 06.03.2026"
    sql "INSERT INTO DETAIL (PRKEY, LKOP, LNAM, PRODUCER, EI, KOL, CENA, PERCENT, PCENA) VALUES (930$n, 9102, '$1', '$2', '$note', $4, $5, 25, $5 * 1.25)"
  done
} > "$W/fill.uql"
"$CLI" --home "$W" run-script --db "$DB" "$W/fill.uql"
# The requisites, as the cards keep them: entries of the partner's parameter string.
req() { # key, name, value
  "$CLI" --home "$W" partner --db "$DB" --key "$1" set "$2" "$3"
}
req 0 INN 6901234567; req 0 KPP 695001001; req 0 OGRN 1026900512345
req 0 ACCOUNT 40702810000000001234; req 0 CORR_ACCOUNT 30101810400000000225; req 0 BIK 042809679
req 9001 INN 7705123456; req 9001 KPP 770501001; req 9001 ACCOUNT 40702810500000000777
req 9002 INN 6950012345
draw() { # key, picture name[, form]
  "$CLI" --home "$W" print --db "$DB" --key "$1" --pdf "$W/$2.pdf" ${3:+--form "$3"} >/dev/null
  pdftoppm -r 80 -png -singlefile -f 1 -l 1 "$W/$2.pdf" "$DOCS/$2"
}
"$CLI" --home "$W" option --db "$DB" set UseProducer -1
draw 9101 form-order-producer
"$CLI" --home "$W" option --db "$DB" set UseProducer 0
draw 9101 form-order
draw 9102 form-offer offer
draw 9102 form-request
echo "docs/form-order.png docs/form-order-producer.png docs/form-request.png docs/form-offer.png"
