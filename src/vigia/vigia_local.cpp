// SPDX-License-Identifier: AGPL-3.0-or-later
#include "vigia/vigia_local.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "common/caminhos.h"
#include "vigia/completude.h"

namespace corvinel {

namespace {

using Relogio = std::chrono::steady_clock;

// How many files that left the folder are remembered by their inode.
constexpr std::size_t kMaximoSaidos = 4096;

// A name made, renamed in or out, written and closed, its times or mode changed, deleted; and the
// folder itself deleted or moved. Writes themselves are not asked for: a file being written is
// looked at again when its stability delay runs out.
constexpr std::uint32_t kEventos = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CLOSE_WRITE |
                                   IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

}  // namespace

VigiaLocal::VigiaLocal(QString pasta, OpcoesVigiaLocal opcoes, QObject* pai)
    : QObject(pai), pasta_(std::move(pasta)), opcoes_(opcoes), reexame_(new QTimer(this)),
      estabilidade_(new QTimer(this)) {
  reexame_->setInterval(opcoes_.intervalo);
  connect(reexame_, &QTimer::timeout, this, &VigiaLocal::reexaminar);
  estabilidade_->setSingleShot(true);
  connect(estabilidade_, &QTimer::timeout, this, &VigiaLocal::verificar);
}

VigiaLocal::~VigiaLocal() { parar(); }

void VigiaLocal::iniciar() {
  if (opcoes_.inotify && inotify_ < 0) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0) {
      notificador_ = std::make_unique<QSocketNotifier>(inotify_, QSocketNotifier::Read);
      connect(notificador_.get(), &QSocketNotifier::activated, this, &VigiaLocal::ler_eventos);
    }
  }
  // Watched before it is listed, so that nothing made in between is missed.
  armar_inotify();
  reexaminar();
  reexame_->start();
}

void VigiaLocal::parar() {
  reexame_->stop();
  estabilidade_->stop();
  notificador_.reset();
  if (inotify_ >= 0) ::close(inotify_);
  inotify_ = vigia_ = -1;
}

void VigiaLocal::armar_inotify() {
  // A folder that cannot be watched now is rescanned only; each rescan tries again.
  if (inotify_ >= 0 && vigia_ < 0)
    vigia_ = ::inotify_add_watch(inotify_, caminho_nativo(pasta_).constData(), kEventos);
}

QString VigiaLocal::caminho(const QString& nome) const { return juntar_caminho(pasta_, nome); }

std::size_t VigiaLocal::entradas() const { return entradas_.size(); }

std::size_t VigiaLocal::pendentes() const {
  return static_cast<std::size_t>(std::count_if(
      entradas_.begin(), entradas_.end(), [](const auto& e) { return e.second.estado == Estado::Pendente; }));
}

bool VigiaLocal::a_espera() const { return estabilidade_->isActive(); }

void VigiaLocal::ler_eventos() {
  alignas(inotify_event) char bloco[64 * 1024];
  bool tudo = false;
  for (;;) {
    const ssize_t n = ::read(inotify_, bloco, sizeof bloco);
    if (n <= 0) break;  // EAGAIN: nothing more now
    for (ssize_t pos = 0; pos < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(bloco + pos);
      pos += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        tudo = true;  // events were lost: the whole folder is looked at
      } else if (ev->wd != vigia_) {
        continue;
      } else if (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
        // The folder went (or moved away, and its path now leads elsewhere): watched again, by
        // its path, once a rescan finds it.
        if (!(ev->mask & IN_IGNORED)) ::inotify_rm_watch(inotify_, vigia_);
        vigia_ = -1;
        tudo = true;
      } else if (ev->len > 0) {
        const QString nome = caminho_de_bytes(QByteArray(ev->name));
        if (!nome_vigiado(nome)) continue;
        if (ev->mask & (IN_DELETE | IN_MOVED_FROM))
          esquecer(nome);
        else
          tocar(nome);
      }
    }
  }
  if (tudo)
    reexaminar();
  else
    agendar();
}

void VigiaLocal::reexaminar() {
  const auto nomes = listar_pasta(pasta_);
  if (!nomes) {
    // What was known stays: a share that comes back holds the same files.
    if (!falha_pasta_) {
      falha_pasta_ = nomes.erro();
      emit pasta_inacessivel(*falha_pasta_);
    }
    return;
  }
  if (falha_pasta_) {
    falha_pasta_ = std::nullopt;
    emit pasta_acessivel();
  }
  armar_inotify();
  std::set<QString> presentes;
  for (const QString& nome : *nomes)
    if (nome_vigiado(nome)) presentes.insert(nome);
  std::vector<QString> foram;
  for (const auto& [nome, entrada] : entradas_)
    if (!presentes.contains(nome)) foram.push_back(nome);
  // Those that left first: one renamed inside the folder is then known under its new name.
  for (const QString& nome : foram) esquecer(nome);
  for (const QString& nome : presentes) tocar(nome);
  agendar();
}

void VigiaLocal::tocar(const QString& nome) {
  struct stat st {};
  if (::stat(caminho_nativo(caminho(nome)).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
    esquecer(nome);
    return;
  }
  const Assinatura a{st.st_dev, st.st_ino, st.st_size,
                     std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  const auto agora = Relogio::now();
  auto it = entradas_.find(nome);
  if (it == entradas_.end()) {
    Estado estado = Estado::Pendente;
    if (auto s = saidos_.find({a.dispositivo, a.inode}); s != saidos_.end()) {
      if (s->second.first == a) estado = s->second.second;  // the same file, renamed
      saidos_.erase(s);
    } else if (st.st_nlink > 1) {
      // A second name of a file known here: where a rename cannot refuse to replace, the new name
      // is linked before the old one goes.
      for (const auto& [outro, e] : entradas_)
        if (e.assinatura == a && e.estado != Estado::Pendente) estado = e.estado;
    }
    entradas_.emplace(nome, Entrada{a, estado, agora});
    return;
  }
  Entrada& e = it->second;
  if (e.assinatura == a) return;
  // Changed: a file being written, or a delivered or broken one given new content.
  e = Entrada{a, Estado::Pendente, agora};
}

void VigiaLocal::esquecer(const QString& nome) {
  const auto it = entradas_.find(nome);
  if (it == entradas_.end()) return;
  const Entrada& e = it->second;
  if (e.estado != Estado::Pendente) {
    const std::pair<dev_t, ino_t> chave{e.assinatura.dispositivo, e.assinatura.inode};
    saidos_[chave] = {e.assinatura, e.estado};
    ordem_saidos_.push_back(chave);
    while (ordem_saidos_.size() > kMaximoSaidos) {
      saidos_.erase(ordem_saidos_.front());
      ordem_saidos_.pop_front();
    }
  }
  entradas_.erase(it);
}

void VigiaLocal::verificar() {
  const auto agora = Relogio::now();
  // Stable: the same signature for the whole delay, and still so now.
  std::vector<QString> estaveis;
  std::vector<QString> vencidos;
  for (const auto& [nome, e] : entradas_)
    if (e.estado == Estado::Pendente && e.desde + opcoes_.estabilidade <= agora) vencidos.push_back(nome);
  for (const QString& nome : vencidos) {
    tocar(nome);
    const auto it = entradas_.find(nome);
    if (it != entradas_.end() && it->second.estado == Estado::Pendente &&
        it->second.desde + opcoes_.estabilidade <= agora)
      estaveis.push_back(nome);
  }
  // Still open for writing somewhere on this machine: another whole delay after it is seen so.
  if (opcoes_.ver_escritores && !estaveis.empty()) {
    std::set<IdentidadeFicheiro> ids;
    for (const QString& nome : estaveis) {
      const Assinatura& a = entradas_.at(nome).assinatura;
      ids.insert({a.dispositivo, a.inode});
    }
    const std::set<IdentidadeFicheiro> abertos = abertos_para_escrita(ids);
    std::erase_if(estaveis, [&](const QString& nome) {
      Entrada& e = entradas_.at(nome);
      if (!abertos.contains({e.assinatura.dispositivo, e.assinatura.inode})) return false;
      e.desde = agora;
      return true;
    });
  }
  QStringList completos;
  std::vector<std::pair<QString, QString>> avariados;
  for (const QString& nome : estaveis) {
    const Assinatura antes = entradas_.at(nome).assinatura;
    const Erro motivo = motivo_pdf_incompleto(caminho(nome));
    tocar(nome);  // it may have changed while it was read: then it waits again
    const auto it = entradas_.find(nome);
    if (it == entradas_.end() || it->second.assinatura != antes) continue;
    if (motivo) {
      it->second.estado = Estado::Avariado;
      avariados.emplace_back(caminho(nome), *motivo);
    } else {
      it->second.estado = Estado::Entregue;
      completos << caminho(nome);
    }
  }
  agendar();
  // Last: a receiver may give files back or stop the watcher.
  for (const auto& [c, motivo] : avariados) emit avariado(c, motivo);
  if (!completos.isEmpty()) emit prontos(completos);
}

void VigiaLocal::agendar() {
  std::optional<Relogio::time_point> proximo;
  for (const auto& [nome, e] : entradas_)
    if (e.estado == Estado::Pendente)
      proximo = std::min(proximo.value_or(e.desde + opcoes_.estabilidade), e.desde + opcoes_.estabilidade);
  if (!proximo) {
    estabilidade_->stop();  // nothing waits: no timer runs but the rescan
    return;
  }
  // A little after the first is due, so that files dropped together become due together and are
  // handed out as one batch (one run, one journal) rather than one by one.
  const auto espera =
      std::chrono::ceil<std::chrono::milliseconds>(*proximo + opcoes_.estabilidade / 10 - Relogio::now());
  estabilidade_->start(std::max(espera, std::chrono::milliseconds(0)));
}

void VigiaLocal::devolver(const QStringList& caminhos) {
  const auto vencido = Relogio::now() - opcoes_.estabilidade;
  for (const QString& c : caminhos) {
    if (pasta_de(c) != pasta_ && caminho_absoluto(pasta_de(c)) != caminho_absoluto(pasta_)) continue;
    const auto it = entradas_.find(c.mid(c.lastIndexOf(QLatin1Char('/')) + 1));
    if (it == entradas_.end()) continue;
    it->second.estado = Estado::Pendente;
    it->second.desde = std::min(it->second.desde, vencido);
  }
  agendar();
}

}  // namespace corvinel
