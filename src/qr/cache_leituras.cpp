// SPDX-License-Identifier: AGPL-3.0-or-later
#include "qr/cache_leituras.h"

#include <fcntl.h>
#include <mupdf/fitz/version.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zbar.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <ZXing/ZXVersion.h>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "common/ficheiros.h"
#include "qr/legibilidade.h"

namespace corvinel {

namespace {

// Bumped whenever our own reading changes, in what a file gives or in how it is read (4: the fast pass
// at 200 dpi), so that readings of one reader are never served as another's.
constexpr int versao_leitura = 4;

// SQLite's codes for a file that is no database or is damaged.
bool e_dano(const QSqlError& e) {
  const QString codigo = e.nativeErrorCode();
  return codigo == QLatin1String("11") || codigo == QLatin1String("26");
}

// Each record as [five fields, the code's text].
QByteArray serializar(const std::vector<FiscalFields>& registos) {
  QJsonArray a;
  for (const FiscalFields& f : registos)
    a.append(QJsonArray{f.nif_emissor, f.nif_adq, f.tipo_num, f.data, f.valor_total, f.texto_qr});
  return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

// An entry stored before records kept the code's text has five fields: not known, so the file is
// read again and the entry replaced.
std::optional<std::vector<FiscalFields>> desserializar(const QByteArray& texto) {
  QJsonParseError erro{};
  const QJsonDocument d = QJsonDocument::fromJson(texto, &erro);
  if (erro.error != QJsonParseError::NoError || !d.isArray()) return std::nullopt;
  std::vector<FiscalFields> registos;
  for (const QJsonValue v : d.array()) {
    const QJsonArray c = v.toArray();
    if (c.size() != 6) return std::nullopt;
    registos.push_back({c[0].toString(), c[1].toString(), c[2].toString(), c[3].toString(), c[4].toString(),
                        c[5].toString()});
  }
  return registos;
}

struct Identidade {
  dev_t dispositivo = 0;
  ino_t inode = 0;
  off_t tamanho = -1;
  std::int64_t modificado_ns = 0;
  bool operator==(const Identidade&) const = default;
};

Identidade identidade(const QString& caminho) {
  struct stat st {};
  if (::stat(caminho_nativo(caminho).constData(), &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_size,
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

}  // namespace

QString versao_leitor() {
  unsigned maior = 0, menor = 0, revisao = 0;
  zbar::zbar_version(&maior, &menor, &revisao);
  return QStringLiteral("leitura %1; MuPDF %2; ZBar %3.%4.%5; zxing-cpp %6.%7.%8")
      .arg(versao_leitura)
      .arg(QLatin1String(FZ_VERSION))
      .arg(maior)
      .arg(menor)
      .arg(revisao)
      .arg(ZXING_VERSION_MAJOR)
      .arg(ZXING_VERSION_MINOR)
      .arg(ZXING_VERSION_PATCH);
}

QByteArray sha256_ficheiro(const QString& caminho) { return resumo_ficheiro(caminho).resumo; }

CacheLeituras::CacheLeituras(QString caminho, int limite) : caminho_(std::move(caminho)), limite_(limite) {}

QByteArray CacheLeituras::chave_local(const QByteArray& sha256) { return "sha256:" + sha256.toHex(); }

QByteArray CacheLeituras::chave_drive(const QString& md5, const QString& tamanho) {
  return "drive-md5:" + md5.trimmed().toLower().toLatin1() + ':' + tamanho.trimmed().toLatin1();
}

// A connection of its own for each use: Qt's connections belong to the thread that made them, and
// opening SQLite costs far less than reading a page.
template <class F>
bool CacheLeituras::com_ligacao(F&& trabalho, QString* erro) const {
  static std::atomic<unsigned> contador{0};
  const QString nome = QStringLiteral("corvinel-cache-%1").arg(++contador);
  bool feito = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nome);
    db.setDatabaseName(caminho_);
    // Another program may be writing: wait for it rather than fail.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (db.open()) {
      feito = trabalho(db);
      db.close();
    } else if (erro) {
      *erro = db.lastError().text();
    }
  }
  QSqlDatabase::removeDatabase(nome);
  return feito;
}

bool CacheLeituras::preparar() const {
  for (int tentativa = 0; tentativa < 2; ++tentativa) {
    // Owner-only from the start: it holds the office's invoice data. SQLite gives its WAL and
    // shared-memory files the same mode.
    Descritor fd(::open(caminho_nativo(caminho_).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK,
                        MODO_SO_DONO));
    if (!fd) {
      erro_ = texto_erro_sistema(errno);
      return false;
    }
    struct stat st {};
    const bool regular = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
    fd = Descritor();
    if (!regular) {
      erro_ = QStringLiteral("não é um ficheiro normal");
      return false;
    }
    bool danificada = false;
    const bool pronta = com_ligacao(
        [&](QSqlDatabase& db) {
          QSqlQuery q(db);
          const auto correr = [&](const QString& sql) {
            if (q.exec(sql)) return true;
            danificada = danificada || e_dano(q.lastError());
            erro_ = q.lastError().text();
            return false;
          };
          if (!correr(QStringLiteral("PRAGMA journal_mode=WAL")) ||
              !correr(QStringLiteral("PRAGMA quick_check")))
            return false;
          if (!q.next() || q.value(0).toString() != QLatin1String("ok")) {
            danificada = true;
            return false;
          }
          if (!correr(
                  QStringLiteral("CREATE TABLE IF NOT EXISTS leituras (chave TEXT NOT NULL, versao TEXT NOT "
                                 "NULL, registos TEXT NOT NULL, PRIMARY KEY (chave, versao))")))
            return false;
          // A new reader starts afresh: what older ones found is of no use to it.
          q.prepare(QStringLiteral("DELETE FROM leituras WHERE versao <> ?"));
          q.addBindValue(versao_leitor());
          if (!q.exec()) {
            danificada = e_dano(q.lastError());
            erro_ = q.lastError().text();
            return false;
          }
          return true;
        },
        &erro_);
    if (pronta) return true;
    if (!danificada) return false;
    // Damaged: it is only a cache, so it goes and is made again.
    for (const char* fim : {"", "-wal", "-shm", "-journal"}) QFile::remove(caminho_ + QLatin1String(fim));
  }
  return false;
}

bool CacheLeituras::pronta() const {
  std::call_once(preparada_, [this] { usavel_ = preparar(); });
  return usavel_;
}

QString CacheLeituras::erro() const { return pronta() ? QString() : erro_; }

std::optional<std::vector<FiscalFields>> CacheLeituras::procurar(const QByteArray& chave) const {
  if (!pronta()) return std::nullopt;
  std::optional<std::vector<FiscalFields>> registos;
  com_ligacao([&](QSqlDatabase& db) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT registos FROM leituras WHERE chave = ? AND versao = ?"));
    q.addBindValue(QString::fromLatin1(chave));
    q.addBindValue(versao_leitor());
    if (q.exec() && q.next()) registos = desserializar(q.value(0).toByteArray());
    return true;
  });
  return registos;
}

void CacheLeituras::guardar(const QByteArray& chave, const std::vector<FiscalFields>& registos) const {
  if (!pronta()) return;
  com_ligacao([&](QSqlDatabase& db) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO leituras (chave, versao, registos) VALUES (?, ?, ?)"));
    q.addBindValue(QString::fromLatin1(chave));
    q.addBindValue(versao_leitor());
    q.addBindValue(QString::fromUtf8(serializar(registos)));
    if (!q.exec()) return false;
    // Bounded: rows are numbered in the order they were stored, so the newest `limite_` numbers stay.
    q.prepare(QStringLiteral("DELETE FROM leituras WHERE rowid <= (SELECT max(rowid) FROM leituras) - ?"));
    q.addBindValue(limite_);
    return q.exec();
  });
}

bool leitura_de_confianca(const QString& caminho, const std::vector<FiscalFields>& registos) {
  // The reader gives no records for a file that does not open as a document: that is a failure, not "no QR".
  return !registos.empty() || !motivo_pdf_ilegivel(caminho);
}

std::vector<FiscalFields> ler_com_cache(const CacheLeituras* cache, const QString& caminho,
                                        const std::function<std::vector<FiscalFields>(const QString&)>& ler) {
  if (!cache) return ler(caminho);
  const Identidade antes = identidade(caminho);
  const QByteArray resumo = sha256_ficheiro(caminho);
  if (resumo.isEmpty()) return ler(caminho);
  const QByteArray chave = CacheLeituras::chave_local(resumo);
  if (auto guardados = cache->procurar(chave)) return std::move(*guardados);
  std::vector<FiscalFields> registos = ler(caminho);  // a failure is not remembered
  // Changed while it was hashed or read: the records may belong to other bytes than the key's.
  if (identidade(caminho) == antes && leitura_de_confianca(caminho, registos))
    cache->guardar(chave, registos);
  return registos;
}

}  // namespace corvinel
